#pragma once

#include <httplib.h>

#include <string>

// What a browser gets for `path` on the preview server at `port`: redirects followed within the
// server, cookies kept, as chromium would.
struct VisitedPage
{
    int status = 0;
    std::string body;
};

inline VisitedPage visitPreview(unsigned short port, std::string path)
{
    httplib::Client cli("127.0.0.1", port);
    cli.set_url_encode(false);
    cli.set_read_timeout(60);
    std::string cookies;
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    for (int hop = 0; hop < 5; ++hop) {
        httplib::Headers headers;
        if (!cookies.empty())
            headers.emplace("Cookie", cookies);
        const auto res = cli.Get(path.c_str(), headers);
        if (!res)
            return {};
        for (auto [it, end] = res->headers.equal_range("Set-Cookie"); it != end; ++it)
            cookies += (cookies.empty() ? "" : "; ") + it->second.substr(0, it->second.find(';'));
        if (res->status / 100 != 3 || res->get_header_value("Location").empty())
            return {res->status, res->body};
        path = res->get_header_value("Location");
        if (path.compare(0, origin.size(), origin) == 0)
            path = path.substr(origin.size());
    }
    return {};
}
