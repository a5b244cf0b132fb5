#include "serve/dashboard_routes.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "net/listen_address.h"
#include "serve/embedded_files.h"

namespace gstation {

namespace {

struct ContentType {
    std::string_view extension;
    const char *type;
};
constexpr std::array<ContentType, 5> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
}};

const char *contentTypeOf(std::string_view name) {
    for (const ContentType &c : kContentTypes) {
        if (name.ends_with(c.extension)) return c.type;
    }
    return "application/octet-stream";
}

struct StatusText {
    int status;
    const char *text;
};
constexpr std::array<StatusText, 9> kStatusTexts{{
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {413, "Payload Too Large"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
    {200, "OK"},
}};

HttpAnswer answerOf(int status, std::string type, std::string body) {
    HttpAnswer a;
    a.status = status;
    a.contentType = std::move(type);
    a.body = std::move(body);
    return a;
}

Route answerRoute(HttpAnswer answer) {
    Route r;
    r.answer = std::move(answer);
    return r;
}

struct EndpointPath {
    std::string_view path;
    Endpoint endpoint;
};
const std::array<EndpointPath, 5> kEndpoints{{
    {"/api/schedule", &DashboardApi::schedule},
    {"/api/passes", &DashboardApi::passes},
    {"/api/now", &DashboardApi::now},
    {"/api/chart.svg", &DashboardApi::chart},
    {"/api/map.svg", &DashboardApi::map},
}};

// The Host field's name without its port: "localhost:8073" -> "localhost".
std::string_view hostName(std::string_view field) {
    if (field.starts_with('[')) {
        const std::size_t close = field.find(']');
        return close == std::string_view::npos ? field : field.substr(1, close - 1);
    }
    return field.substr(0, field.find(':'));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                   hexDigit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);  // a stray % stays as it is
        }
    }
    return out;
}

// Before any route: only reading, no body, and on loopback only from pages of this machine's
// names (a page of another site that renames itself to 127.0.0.1 carries its own Host name).
std::optional<HttpAnswer> screen(const RequestHead &head, bool loopbackOnly) {
    if (head.version != 10 && head.version != 11) return errorAnswer(400);
    if (head.method != "GET" && head.method != "HEAD") {
        HttpAnswer a = errorAnswer(405);
        a.fields.emplace_back("Allow", "GET, HEAD");
        a.close = true;  // any body it sent is not read
        return a;
    }
    if (head.hasTransferEncoding || (!head.contentLength.empty() && head.contentLength != "0")) {
        HttpAnswer a = errorAnswer(413, "413 this server takes no request bodies\n");
        a.close = true;  // the body is not read
        return a;
    }
    if (loopbackOnly && head.hasHost && !isLoopback(hostName(head.host)))
        return errorAnswer(403, "403 this dashboard answers only to localhost names\n");
    return std::nullopt;
}

// One of the page's own files: "/" is index.html; names of other characters are not looked up.
HttpAnswer pageFile(std::string_view path) {
    std::string_view name = path.substr(1);
    if (name.empty()) name = "index.html";
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_.-") != std::string_view::npos)
        return errorAnswer(404);
    const EmbeddedFile *file = findEmbeddedFile(std::string(name));
    if (!file) return errorAnswer(404);
    return answerOf(200, contentTypeOf(name), std::string(file->data.data(), file->data.size()));
}

}  // namespace

const char *statusText(int status) {
    for (const StatusText &s : kStatusTexts) {
        if (s.status == status) return s.text;
    }
    return status >= 500 ? "Server Error" : "Error";
}

HttpAnswer errorAnswer(int status, std::string text) {
    if (text.empty()) text = fmt::format("{} {}\n", status, statusText(status));
    return answerOf(status, "text/plain", std::move(text));
}

Query parseQuery(std::string_view text) {
    Query query;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        query.emplace(decoded(pair.substr(0, eq)),
                      eq == std::string_view::npos ? std::string() : decoded(pair.substr(eq + 1)));
    }
    return query;
}

Route routeRequest(const RequestHead &head, bool loopbackOnly) {
    if (std::optional<HttpAnswer> refused = screen(head, loopbackOnly))
        return answerRoute(std::move(*refused));
    const std::size_t mark = head.target.find('?');
    const std::string_view path = head.target.substr(0, mark);
    if (!path.starts_with('/')) return answerRoute(errorAnswer(400));
    if (path == "/api/track") {
        Route stream;
        stream.kind = Route::Stream;
        return stream;
    }
    for (const EndpointPath &e : kEndpoints) {
        if (path == e.path) {
            Query query =
                mark == std::string_view::npos ? Query{} : parseQuery(head.target.substr(mark + 1));
            Route compute;
            compute.kind = Route::Compute;
            compute.endpoint = e.endpoint;
            compute.query = std::move(query);
            return compute;
        }
    }
    return answerRoute(pageFile(path));
}

HttpAnswer computeAnswer(DashboardApi &api, Endpoint endpoint, const Query &query) {
    try {
        ApiAnswer a = (api.*endpoint)(query);
        HttpAnswer answer = answerOf(a.status, std::move(a.contentType), std::move(a.body));
        answer.sharedBody = std::move(a.sharedBody);
        return answer;
    } catch (const RequestError &e) {
        return errorAnswer(e.status(), fmt::format("{} {}\n", e.status(), e.what()));
    } catch (const std::exception &) {
        return errorAnswer(500, "500 internal error\n");
    }
}

}  // namespace gstation
