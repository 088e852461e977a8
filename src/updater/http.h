#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "updater/context.h"

// HTTPS GET, streamed: WinHTTP on Windows (the system's TLS and certificate store), libcurl natively.
namespace bexo::updater {

struct HttpRequest {
    std::string URL;
    std::vector<std::pair<std::string, std::string>> Headers;
    // The client's overall time-out; the context may end the request sooner.
    std::chrono::milliseconds Timeout{10000};
};

// The response reaches the caller as it arrives. OnResponse sees the final status (after redirects)
// and the announced length (-1 when none) before any body byte; OnData gets the body in blocks of at
// most 32768 bytes. Either returning false stops the transfer, and Get then returns an error (the
// caller keeps its own reason for stopping).
struct HttpHandler {
    std::function<bool(int status, int64_t length)> OnResponse;
    std::function<bool(std::string_view block)> OnData;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Only https addresses are fetched, redirects included; anything else fails before a connection.
    virtual Status Get(const Context& ctx, const HttpRequest& req, const HttpHandler& handler) = 0;
};

struct HttpOptions {
    // A PEM file of extra trusted authorities (tests with a local server); empty: the system's.
    std::string ExtraCAFile;
};

std::unique_ptr<HttpClient> PlatformHttpClient(const HttpOptions& options = {});

// True when the address uses the https scheme (letter case of the scheme ignored).
bool IsHTTPS(std::string_view url);

}  // namespace bexo::updater
