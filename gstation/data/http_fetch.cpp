// Downloads through libcurl's easy interface, one transfer at a time.
#include "data/http_fetch.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "elements/tle.h"

#ifndef GS_VERSION
#define GS_VERSION "0"
#endif

namespace gstation {
namespace {

// The text of the answer to be shown in an error: its first line, short and printable.
std::string firstLine(std::string_view body) {
    constexpr std::size_t kShown = 120;
    std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return "";
    body.remove_prefix(start);
    body = body.substr(0, std::min(body.find_first_of("\r\n"), kShown));
    return printable(body);
}

// What one transfer collects while libcurl runs it.
struct Transfer {
    const FetchRequest *request = nullptr;
    FetchResult *result = nullptr;
    bool tooLarge = false;
};

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    std::size_t n = size * count;
    if (t->result->body.size() + n > t->request->bounds.maxBytes) {
        t->tooLarge = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    t->result->body.append(data, n);
    return n;
}

// The value of a header line "Name: value" when its name is `name` (case ignored).
bool headerValue(std::string_view line, std::string_view name, std::string &value) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    }
    std::string_view v = line.substr(name.size() + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
        v.remove_suffix(1);
    value.assign(v.substr(0, 200));  // a validator is short; a longer one is cut, not kept whole
    return true;
}

std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {  // a new answer (after a redirect): its own headers
        t->result->etag.clear();
        t->result->lastModified.clear();
    }
    headerValue(line, "etag", t->result->etag);
    headerValue(line, "last-modified", t->result->lastModified);
    return size * count;
}

int onProgress(void *user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto *t = static_cast<Transfer *>(user);
    if (t->request->progress) t->request->progress(static_cast<std::size_t>(received));
    return 0;
}

struct EasyDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

long milliseconds(double seconds) {
    return static_cast<long>(std::max(1.0, seconds * 1000.0));
}

void setOptions(CURL *c, const FetchRequest &r, Transfer &t, curl_slist *headers,
                const std::string &agent) {
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(r.bounds.maxRedirects));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(r.bounds.connectSeconds));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, milliseconds(r.bounds.totalSeconds));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.bounds.maxBytes));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, r.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
}

// The sentence for a transfer libcurl ended with an error.
std::string transferError(CURLcode code, const Transfer &t, const char *detail) {
    const FetchBounds &b = t.request->bounds;
    switch (code) {
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
            if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
                return fmt::format("the answer is larger than the bound of {} bytes", b.maxBytes);
            break;
        case CURLE_OPERATION_TIMEDOUT:
            return fmt::format("no complete answer within {:g} s", b.totalSeconds);
        case CURLE_TOO_MANY_REDIRECTS:
            return fmt::format("more than {} redirects", b.maxRedirects);
        default:
            break;
    }
    return printable(*detail ? detail : curl_easy_strerror(code));
}

void judgeStatus(FetchResult &result, bool conditional) {
    if (result.status == 200 || result.status == 0) {
        result.outcome = FetchResult::Outcome::Body;
    } else if (result.status == 304 && conditional) {
        result.outcome = FetchResult::Outcome::NotModified;
    } else {
        std::string line = firstLine(result.body);
        result.error = fmt::format("the server answered HTTP {}{}", result.status,
                                   line.empty() ? "" : fmt::format(" ({})", line));
        result.body.clear();
    }
}

}  // namespace

FetchBounds fetchBoundsFromEnvironment() {
    FetchBounds b;
    auto number = [](const char *name, double &out) {
        const char *text = std::getenv(name);
        if (!text || !*text) return;
        double v = 0;
        auto [end, ec] = std::from_chars(text, text + std::char_traits<char>::length(text), v);
        if (ec == std::errc() && !*end && v > 0) out = v;
    };
    number("GSTATION_FETCH_SECONDS", b.totalSeconds);
    b.connectSeconds = std::min(b.connectSeconds, b.totalSeconds);
    double bytes = static_cast<double>(b.maxBytes);
    number("GSTATION_FETCH_MAX_BYTES", bytes);
    b.maxBytes = static_cast<std::size_t>(bytes);
    return b;
}

std::string userAgent() {
    return "gstation/" GS_VERSION;
}

FetchResult fetch(const FetchRequest &request) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    FetchResult result;
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        result.error = "libcurl could not start a transfer";
        return result;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader = [&headers](const std::string &line) {
        curl_slist *grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    bool conditional = !request.etag.empty() || !request.lastModified.empty();
    if (!request.etag.empty()) addHeader("If-None-Match: " + request.etag);
    if (!request.lastModified.empty()) addHeader("If-Modified-Since: " + request.lastModified);
    Transfer t{&request, &result, false};
    std::string agent = userAgent();
    setOptions(curl.get(), request, t, headers.get(), agent);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
    CURLcode code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    double seconds = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_TOTAL_TIME, &seconds);
    result.seconds = seconds;
    if (code != CURLE_OK) {
        result.error = transferError(code, t, detail);
        result.body.clear();
        return result;
    }
    judgeStatus(result, conditional);
    return result;
}

}  // namespace gstation
