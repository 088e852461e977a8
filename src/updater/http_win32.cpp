// HTTPS through WinHTTP: the system's TLS, certificate store and proxy settings.
#include <windows.h>
#include <winhttp.h>

#include "base/format.h"
#include "base/win32_util.h"
#include "updater/http.h"

namespace bexo::updater {
namespace {

// WinHTTP's own codes have no text in the system's message table.
Error httpError(const std::string& what) {
    const DWORD code = GetLastError();
    const char* text = nullptr;
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
            text = "timed out";
            break;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            text = "host name not resolved";
            break;
        case ERROR_WINHTTP_CANNOT_CONNECT:
            text = "cannot connect";
            break;
        case ERROR_WINHTTP_CONNECTION_ERROR:
            text = "connection reset";
            break;
        case ERROR_WINHTTP_SECURE_FAILURE:
            text = "server certificate not accepted";
            break;
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            text = "secure channel error (server certificate not accepted)";
            break;
        case ERROR_WINHTTP_REDIRECT_FAILED:
            text = "redirect refused";
            break;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            text = "invalid server response";
            break;
        default:
            break;
    }
    if (!text) return win::CodeError(what, code);
    return Error(what + ": " + text + " (" + std::to_string(code) + ")");
}

class Internet {
public:
    explicit Internet(HINTERNET h) : h_(h) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    ~Internet() {
        if (h_) WinHttpCloseHandle(h_);
    }
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

class WinHttpClient final : public HttpClient {
public:
    Status Get(const Context& ctx, const HttpRequest& req, const HttpHandler& handler) override {
        if (!IsHTTPS(req.URL)) return Fail(Sprintf("refusing %q: only https addresses are fetched", req.URL));
        const std::string what = "GET " + req.URL;
        const std::wstring url = win::Wide(req.URL);
        URL_COMPONENTSW parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return Fail(httpError(what));
        if (parts.nScheme != INTERNET_SCHEME_HTTPS) return Fail(what + ": not an https address");
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) path = L"/";

        std::wstring agent = L"Bexo";
        std::wstring extra;
        for (const auto& [k, v] : req.Headers) {
            if (k == "User-Agent")
                agent = win::Wide(v);
            else
                extra += win::Wide(k + ": " + v + "\r\n");
        }
        HINTERNET s = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
        // Systems before Windows 8.1 (and some Wine versions) lack the automatic proxy type.
        if (!s)
            s = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
        Internet session(s);
        if (!session) return Fail(httpError(what + ": WinHttpOpen"));
        // Only https redirects are followed (the policy that refuses a step down to http).
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
        WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

        Internet conn(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
        if (!conn) return Fail(httpError(what));
        Internet request(WinHttpOpenRequest(conn.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
        if (!request) return Fail(httpError(what));

        auto setTimeouts = [&]() -> bool {
            const int ms = static_cast<int>(ctx.Budget(req.Timeout).count());
            if (ms <= 0 || ctx.Done()) return false;
            WinHttpSetTimeouts(request.get(), ms, ms, ms, ms);
            return true;
        };
        auto late = [&] { return Fail(what + ": " + ctx.Reason()); };
        if (!setTimeouts()) return late();
        if (!WinHttpSendRequest(request.get(), extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                                extra.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpReceiveResponse(request.get(), nullptr))
            return Fail(httpError(what));

        DWORD status = 0, size = sizeof status;
        if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return Fail(httpError(what + ": status"));
        int64_t length = -1;
        wchar_t lenText[32];
        DWORD lenSize = sizeof lenText;
        if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, lenText,
                                &lenSize, WINHTTP_NO_HEADER_INDEX)) {
            wchar_t* end = nullptr;
            const long long n = wcstoll(lenText, &end, 10);
            if (end != lenText && n >= 0) length = n;
        }
        if (handler.OnResponse && !handler.OnResponse(static_cast<int>(status), length))
            return Fail("transfer stopped");

        std::string block(32768, '\0');
        for (;;) {
            if (!setTimeouts()) return late();
            DWORD n = 0;
            if (!WinHttpReadData(request.get(), block.data(), static_cast<DWORD>(block.size()), &n))
                return Fail(httpError(what + ": read"));
            if (n == 0) return {};
            if (handler.OnData && !handler.OnData(std::string_view(block.data(), n))) return Fail("transfer stopped");
        }
    }
};

}  // namespace

std::unique_ptr<HttpClient> PlatformHttpClient(const HttpOptions&) {
    return std::make_unique<WinHttpClient>();
}

}  // namespace bexo::updater
