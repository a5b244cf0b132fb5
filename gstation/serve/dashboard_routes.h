// What the dashboard answers to a request's line and header, apart from sockets: the checks
// every request passes (reading only, no body, this machine's names on loopback), the page's
// files, and which endpoint computes the rest.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serve/dashboard_api.h"

namespace gstation {

// An answer ready to be written.
struct HttpAnswer {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::shared_ptr<const std::string> sharedBody;  // when set, the body instead of `body`
    bool close = false;                             // end the connection after it
    std::vector<std::pair<std::string, std::string>> fields;  // Allow, Retry-After
};

// "404 Not Found\n" as plain text, or `text` when given.
HttpAnswer errorAnswer(int status, std::string text = {});
// "Not Found"
const char *statusText(int status);

// What a request needs: the fields of its header the dashboard looks at.
struct RequestHead {
    std::string_view method;  // "GET"
    std::string_view target;  // "/api/passes?hours=3"
    unsigned version = 11;    // 10 or 11
    std::string_view host;    // the Host field, empty when absent
    bool hasHost = false;
    std::string_view contentLength;  // empty when absent
    bool hasTransferEncoding = false;
};

using Endpoint = ApiAnswer (DashboardApi::*)(const Query &);

struct Route {
    enum Kind { Answer, Compute, Stream } kind = Answer;
    HttpAnswer answer;            // Answer: this
    Endpoint endpoint = nullptr;  // Compute: this endpoint with the query
    Query query;
};

// loopbackOnly: the server listens on loopback, so only this machine's names are answered.
Route routeRequest(const RequestHead &head, bool loopbackOnly);

// The endpoint's answer, or the status of the request error or of an internal failure.
HttpAnswer computeAnswer(DashboardApi &api, Endpoint endpoint, const Query &query);

// "a=1&b=x%20y" as name and value pairs, %XX and '+' decoded.
Query parseQuery(std::string_view text);

}  // namespace gstation
