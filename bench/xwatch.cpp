// Times a desktop program the way a person sees it: from a start or a key press until a
// top-level window whose title holds a given text is shown and the program answers again.
// "Answers" is the window manager's ping (_NET_WM_PING): a program that is still busy loading
// or painting cannot reply to it. Prints milliseconds, the program's pid and its resident and
// peak resident memory in KB.
//
//   xwatch launch TITLE PROGRAM [ARGS...]   start PROGRAM, wait for TITLE
//   xwatch key KEYSYM TITLE                 press KEYSYM (XTEST), wait for TITLE
//   xwatch ping TITLE                       wait for TITLE only

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

Display *display;
Window root;

Atom atom(const char *name)
{
    return XInternAtom(display, name, False);
}

template <typename T> std::vector<T> property(Window window, Atom name, Atom type)
{
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::vector<T> values;
    if (XGetWindowProperty(display, window, name, 0, 1 << 20, False, type, &actualType, &format, &count, &after, &data)
            == Success
        && data) {
        const auto *items = reinterpret_cast<const T *>(data);
        values.assign(items, items + count);
        XFree(data);
    }
    return values;
}

std::string title(Window window)
{
    const auto bytes = property<char>(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    return std::string(bytes.begin(), bytes.end());
}

long windowPid(Window window)
{
    const auto pids = property<unsigned long>(window, atom("_NET_WM_PID"), XA_CARDINAL);
    return pids.empty() ? -1 : long(pids.front());
}

// A managed window whose title holds `text`, of process `pid` unless that is -1.
Window findWindow(const char *text, long pid)
{
    for (unsigned long id : property<unsigned long>(root, atom("_NET_CLIENT_LIST"), XA_WINDOW))
        if (title(Window(id)).find(text) != std::string::npos && (pid < 0 || windowPid(Window(id)) == pid))
            return Window(id);
    return 0;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // a window may go away while its properties are read
}

Window waitForWindow(const char *text, long pid)
{
    for (;;) {
        XSync(display, False);
        if (const Window window = findWindow(text, pid))
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Sends the window manager's ping and waits for the program's answer.
void ping(Window window)
{
    static long serial = 1;
    const long token = 0x4b000000 + serial++;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(atom("_NET_WM_PING"));
    event.xclient.data.l[1] = token;
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    for (;;) {
        XEvent reply;
        XNextEvent(display, &reply);
        if (reply.type == ClientMessage && reply.xclient.data.l[0] == long(atom("_NET_WM_PING"))
            && reply.xclient.data.l[1] == token)
            return;
    }
}

long statusKb(long pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

int report(Clock::time_point start, const char *text, long pid)
{
    const Window window = waitForWindow(text, pid);
    // Twice: the first answer can come before the paint that was queued behind the title.
    ping(window);
    ping(window);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (pid < 0)
        pid = windowPid(window);
    std::printf("%.1f %ld %ld %ld\n", ms, pid, statusKb(pid, "VmRSS:"), statusKb(pid, "VmHWM:"));
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: xwatch launch TITLE PROGRAM [ARGS...] | key KEYSYM TITLE | ping TITLE\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return usage();
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xwatch: no display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    root = DefaultRootWindow(display);
    // Qt answers with StructureNotify, GTK with SubstructureNotify: listen for both.
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    const std::string command = argv[1];

    if (command == "launch" && argc >= 4) {
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            // Off our output, or whoever reads it would wait for the program to end.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            setsid();
            execvp(argv[3], argv + 3);
            _exit(127);
        }
        return report(start, argv[2], pid);
    }
    if (command == "key" && argc == 4) {
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[2]));
        const auto start = Clock::now();
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        return report(start, argv[3], -1);
    }
    if (command == "ping")
        return report(Clock::now(), argv[2], -1);
    return usage();
}
