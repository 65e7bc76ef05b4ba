// SPDX-License-Identifier: GPL-3.0-or-later
// Times a desktop program the way a person sees it: from a start or a key press until a
// top-level window whose title holds a given text is shown and the program is ready. Ready is
// answering the window manager's ping (_NET_WM_PING) and then staying idle (its main thread
// on a processor less than half the time in every millisecond, the pings still answered) for
// 300 ms: a program that shows its title and then stalls for seconds, loading
// or painting, is ready only when the stall is over. The time printed is where that idle
// stretch began. Prints
// milliseconds, the program's pid and its resident and peak resident memory in KB.
//
//   xwatch launch TITLE PROGRAM [ARGS...]   start PROGRAM, wait for TITLE
//   xwatch key KEYS TITLE                   press KEYS (XTEST; "Return", "Control_L+s"), wait for TITLE
//   xwatch keyfile KEYS TITLE FILE          press KEYS, wait until FILE is another file or
//                                           changed (a save's rename), then for TITLE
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
#include <sys/stat.h>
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

// Nanoseconds the process's main thread, the one that answers the window manager and paints,
// has been on a processor. Threads that work on in the background while the window answers
// (writing a recovery copy, say) keep no one waiting.
long long cpuNs(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    stat >> ns;
    return ns;
}

constexpr auto kIdleFor = std::chrono::milliseconds(300);
constexpr auto kSample = std::chrono::milliseconds(1);
constexpr int kSamplesPerPing = 10;

// Pings `window` every 10 ms and samples the processor time of `pid` every millisecond until
// it has stayed idle for kIdleFor; gives when it was last busy (more than half a processor in
// a sample; a ping's answer is far less), or when it first answered if it never was.
Clock::time_point readyAt(Window window, long pid)
{
    // Twice: the first answer can come before the paint that was queued behind the title.
    ping(window);
    ping(window);
    Clock::time_point lastBusy = Clock::now();
    Clock::time_point sampled = lastBusy;
    long long cpu = cpuNs(pid);
    for (int sample = 1;; ++sample) {
        std::this_thread::sleep_for(kSample);
        if (sample % kSamplesPerPing == 0)
            ping(window);
        const Clock::time_point now = Clock::now();
        const long long cpuNow = cpuNs(pid);
        if ((cpuNow - cpu) * 2 > std::chrono::duration_cast<std::chrono::nanoseconds>(now - sampled).count())
            lastBusy = now;
        else if (now - lastBusy >= kIdleFor)
            return lastBusy;
        cpu = cpuNow;
        sampled = now;
    }
}

int report(Clock::time_point start, const char *text, long pid)
{
    const Window window = waitForWindow(text, pid);
    if (pid < 0)
        pid = windowPid(window);
    const double ms = std::chrono::duration<double, std::milli>(readyAt(window, pid) - start).count();
    std::printf("%.1f %ld %ld %ld\n", ms, pid, statusKb(pid, "VmRSS:"), statusKb(pid, "VmHWM:"));
    return 0;
}

// Presses the keys of "A+B+C" in order and lets them go in reverse.
void pressKeys(const std::string &keys)
{
    std::vector<KeyCode> codes;
    for (size_t from = 0; from <= keys.size();) {
        const size_t plus = keys.find('+', from + 1);
        const size_t to = plus == std::string::npos ? keys.size() : plus;
        codes.push_back(XKeysymToKeycode(display, XStringToKeysym(keys.substr(from, to - from).c_str())));
        from = to + 1;
    }
    for (KeyCode code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
    XFlush(display);
}

struct stat fileStatus(const char *path)
{
    struct stat status{};
    if (path)
        ::stat(path, &status);
    return status;
}

bool changed(const struct stat &before, const struct stat &now)
{
    return now.st_ino != before.st_ino || now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec
           || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
}

int usage()
{
    std::fprintf(stderr, "usage: xwatch launch TITLE PROGRAM [ARGS...] | key KEYS TITLE | keyfile KEYS TITLE FILE | ping TITLE\n");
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
    if ((command == "key" && argc == 4) || (command == "keyfile" && argc == 5)) {
        const struct stat before = fileStatus(command == "keyfile" ? argv[4] : nullptr);
        const auto start = Clock::now();
        pressKeys(argv[2]);
        if (command == "keyfile")
            while (!changed(before, fileStatus(argv[4])))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        return report(start, argv[3], -1);
    }
    if (command == "ping")
        return report(Clock::now(), argv[2], -1);
    return usage();
}
