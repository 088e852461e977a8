// HTTPS through libcurl, with OpenSSL and the system's trusted authorities.
#include <curl/curl.h>

#include <mutex>

#include "base/format.h"
#include "updater/http.h"

namespace bexo::updater {
namespace {

struct Transfer {
    CURL* curl = nullptr;
    const Context* ctx = nullptr;
    const HttpHandler* handler = nullptr;
    bool started = false;
    bool stopped = false;

    // The final response's status and length, told once before the first body byte.
    bool start() {
        if (started) return true;
        started = true;
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (handler->OnResponse && !handler->OnResponse(static_cast<int>(status), length < 0 ? -1 : length)) {
            stopped = true;
            return false;
        }
        return true;
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        if (!t->start()) return 0;
        if (t->handler->OnData && !t->handler->OnData(std::string_view(data, n))) {
            t->stopped = true;
            return 0;
        }
        return n;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(self)->ctx->Done() ? 1 : 0;
    }
};

class CurlClient final : public HttpClient {
public:
    explicit CurlClient(HttpOptions o) : options_(std::move(o)) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    Status Get(const Context& ctx, const HttpRequest& req, const HttpHandler& handler) override {
        if (!IsHTTPS(req.URL)) return Fail(Sprintf("refusing %q: only https addresses are fetched", req.URL));
        const auto budget = ctx.Budget(req.Timeout);
        if (budget.count() <= 0 || ctx.Done()) return Fail(Sprintf("GET %s: %s", req.URL, ctx.Reason()));

        CURL* curl = curl_easy_init();
        if (!curl) return Fail("curl_easy_init failed");
        Transfer t{curl, &ctx, &handler};
        curl_slist* headers = nullptr;
        for (const auto& [k, v] : req.Headers)
            headers = curl_slist_append(headers, (k + ": " + v).c_str());

        curl_easy_setopt(curl, CURLOPT_URL, req.URL.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(budget.count()));
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 32768L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        if (!options_.ExtraCAFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ExtraCAFile.c_str());

        char errbuf[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        const CURLcode rc = curl_easy_perform(curl);
        Status out;
        if (rc == CURLE_OK) {
            // An empty body still has a status to tell.
            if (!t.start()) out = Fail("transfer stopped");
        } else if (t.stopped) {
            out = Fail("transfer stopped");
        } else if (rc == CURLE_ABORTED_BY_CALLBACK && ctx.Done()) {
            out = Fail(Sprintf("GET %s: %s", req.URL, ctx.Reason()));
        } else {
            out = Fail(Sprintf("GET %s: %s", req.URL, errbuf[0] ? errbuf : curl_easy_strerror(rc)));
        }
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return out;
    }

private:
    HttpOptions options_;
};

}  // namespace

std::unique_ptr<HttpClient> PlatformHttpClient(const HttpOptions& options) {
    return std::make_unique<CurlClient>(options);
}

}  // namespace bexo::updater
