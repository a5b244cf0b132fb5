// One download over HTTP(S) or from a file URL, through libcurl: TLS verified, redirects
// followed a few times, every wait and every body bounded, and the validators of the last
// answer sent so that an unchanged source costs one small answer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace gstation {

// The bounds of one download. Defaults suit the element and transmitter lists (the largest,
// CelesTrak's "active" group as JSON, is about 10 MB).
struct FetchBounds {
    double connectSeconds = 20.0;  // to open the connection (TLS included)
    double totalSeconds = 120.0;   // the whole transfer, redirects included
    std::size_t maxBytes = std::size_t{64} << 20;
    int maxRedirects = 5;
};

// The bounds of this process: the defaults, or smaller ones from the environment for the
// tests (GSTATION_FETCH_SECONDS = the whole transfer, GSTATION_FETCH_MAX_BYTES).
FetchBounds fetchBoundsFromEnvironment();

struct FetchRequest {
    std::string url;                 // http, https or file
    std::string etag, lastModified;  // validators of the copy held; empty when none
    std::string caFile;              // --cacert: trust this file instead of the system's store
    FetchBounds bounds;
    // Called now and then with the bytes received so far (for a progress line).
    std::function<void(std::size_t bytes)> progress;
};

struct FetchResult {
    enum class Outcome { Body, NotModified, Failed } outcome = Outcome::Failed;
    long status = 0;  // the HTTP status (0 for a file, or when no answer came)
    std::string body;
    std::string etag, lastModified;  // of the answer
    std::string error;               // why it failed, in one sentence
    double seconds = 0.0;
};

// Downloads `request.url`. A status other than 200 (or 304 to a conditional request) is a
// failure whose error names the status and the first line of the body, made printable.
// Blocks at most request.bounds.totalSeconds.
FetchResult fetch(const FetchRequest &request);

// "gstation/1.0.0": the User-Agent.
std::string userAgent();

}  // namespace gstation
