#pragma once
// An HTTP client that serves canned responses in blocks, for the portable update logic.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "updater/http.h"

namespace bexo::test {

struct FakeResponse {
    int Status = 200;
    std::string Body;
    bool AnnounceLength = true;
    // When set, the body is this many bytes of 'x' produced block by block (never held whole).
    int64_t GeneratedBytes = -1;
    std::string TransportError;  // non-empty: Get fails with it before any response
};

inline FakeResponse Reply(int status, std::string body, bool announceLength = true) {
    FakeResponse r;
    r.Status = status;
    r.Body = std::move(body);
    r.AnnounceLength = announceLength;
    return r;
}
inline FakeResponse Generated(int64_t bytes, bool announceLength) {
    FakeResponse r = Reply(200, "", announceLength);
    r.GeneratedBytes = bytes;
    return r;
}
inline FakeResponse Broken(std::string transportError) {
    FakeResponse r;
    r.TransportError = std::move(transportError);
    return r;
}

class FakeHttp final : public updater::HttpClient {
public:
    std::map<std::string, FakeResponse> Responses;
    std::vector<updater::HttpRequest> Requests;
    int64_t BytesSent = 0;

    Status Get(const updater::Context&, const updater::HttpRequest& req, const updater::HttpHandler& h) override {
        Requests.push_back(req);
        auto it = Responses.find(req.URL);
        if (it == Responses.end()) return Fail("GET " + req.URL + ": no such host");
        const FakeResponse& r = it->second;
        if (!r.TransportError.empty()) return Fail(r.TransportError);
        const int64_t total = r.GeneratedBytes >= 0 ? r.GeneratedBytes : static_cast<int64_t>(r.Body.size());
        if (!h.OnResponse(r.Status, r.AnnounceLength ? total : -1)) return Fail("transfer stopped");
        const std::string filler(32768, 'x');
        for (int64_t off = 0; off < total; off += 32768) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(32768, total - off));
            const std::string_view block =
                r.GeneratedBytes >= 0 ? std::string_view(filler).substr(0, n) : std::string_view(r.Body).substr(off, n);
            BytesSent += static_cast<int64_t>(n);
            if (!h.OnData(block)) return Fail("transfer stopped");
        }
        return {};
    }
};

}  // namespace bexo::test
