// HTTPS through WinHTTP: the system's TLS, certificate store and proxy settings.
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/format.h"
#include "base/syslib.h"
#include "base/win32_util.h"
#include "updater/http.h"

namespace bexo::updater {
namespace {

using Clock = std::chrono::steady_clock;

// The WinHTTP functions of a request, looked up when the first request is made: the tray at rest never
// loads winhttp.dll (nor the certificate and socket libraries it brings).
struct WinHttpFunctions {
    decltype(&::WinHttpCrackUrl) crackUrl = nullptr;
    decltype(&::WinHttpOpen) open = nullptr;
    decltype(&::WinHttpConnect) connect = nullptr;
    decltype(&::WinHttpOpenRequest) openRequest = nullptr;
    decltype(&::WinHttpSetOption) setOption = nullptr;
    decltype(&::WinHttpSetStatusCallback) setStatusCallback = nullptr;
    decltype(&::WinHttpSetTimeouts) setTimeouts = nullptr;
    decltype(&::WinHttpSendRequest) sendRequest = nullptr;
    decltype(&::WinHttpReceiveResponse) receiveResponse = nullptr;
    decltype(&::WinHttpQueryHeaders) queryHeaders = nullptr;
    decltype(&::WinHttpReadData) readData = nullptr;
    decltype(&::WinHttpCloseHandle) closeHandle = nullptr;
};

Result<const WinHttpFunctions*> WinHttp() {
    static const Result<WinHttpFunctions> table = []() -> Result<WinHttpFunctions> {
        SystemLibrary lib("winhttp.dll");
        WinHttpFunctions f;
        lib.Get(f.crackUrl, "WinHttpCrackUrl");
        lib.Get(f.open, "WinHttpOpen");
        lib.Get(f.connect, "WinHttpConnect");
        lib.Get(f.openRequest, "WinHttpOpenRequest");
        lib.Get(f.setOption, "WinHttpSetOption");
        lib.Get(f.setStatusCallback, "WinHttpSetStatusCallback");
        lib.Get(f.setTimeouts, "WinHttpSetTimeouts");
        lib.Get(f.sendRequest, "WinHttpSendRequest");
        lib.Get(f.receiveResponse, "WinHttpReceiveResponse");
        lib.Get(f.queryHeaders, "WinHttpQueryHeaders");
        lib.Get(f.readData, "WinHttpReadData");
        lib.Get(f.closeHandle, "WinHttpCloseHandle");
        if (auto st = lib.Check(); !st) return Fail(st.error());
        return f;
    }();
    if (!table) return Fail(table.error());
    return &*table;
}

// WinHTTP's own codes have no text in the system's message table.
Error httpError(const std::string& what, DWORD code) {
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

// One request in WinHTTP's asynchronous mode. Every call returns at once and completes through the
// status callback on a thread of WinHTTP's, so the requesting thread only ever waits on this record,
// with the deadline and the cancel flag in view: a server that accepts and never answers cannot hold
// it. To end early the request handle is closed, and WinHTTP may still call back afterwards, into the
// read buffer too; the record therefore belongs to the callback as well until the handle's last
// notification (HANDLE_CLOSING), and is freed by whichever side lets go last.
struct Op {
    std::mutex mu;
    std::condition_variable cv;
    bool completed = false;  // the operation started last has completed
    DWORD status = 0;        // its notification
    DWORD bytes = 0;         // READ_COMPLETE: bytes read
    DWORD error = 0;         // REQUEST_ERROR: the error
    std::atomic<int> refs{2};
    char buffer[32768];

    void release() {
        if (refs.fetch_sub(1) == 1) delete this;
    }
    void complete(DWORD s, DWORD n, DWORD e) {
        {
            std::lock_guard lock(mu);
            completed = true;
            status = s;
            bytes = n;
            error = e;
        }
        cv.notify_all();
    }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    Op* op = reinterpret_cast<Op*>(context);
    if (!op) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            op->complete(status, 0, 0);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            op->complete(status, length, 0);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            op->complete(status, 0, static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError);
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            op->release();
            break;
        default:
            break;
    }
}

class Internet {
public:
    Internet(const WinHttpFunctions& w, HINTERNET h) : w_(w), h_(h) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    ~Internet() { reset(); }
    void reset() {
        if (h_) w_.closeHandle(h_);
        h_ = nullptr;
    }
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    const WinHttpFunctions& w_;
    HINTERNET h_;
};

// The length the response announces: -1 when it gives none; an error when it is not a plain number.
Result<int64_t> contentLength(const WinHttpFunctions& w, HINTERNET request) {
    wchar_t text[64];
    DWORD size = sizeof text;
    if (!w.queryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                        WINHTTP_NO_HEADER_INDEX)) {
        if (GetLastError() == ERROR_WINHTTP_HEADER_NOT_FOUND) return -1;
        return Fail(Error("malformed Content-Length"));
    }
    std::wstring_view v(text, size / sizeof(wchar_t));
    while (!v.empty() && (v.front() == L' ' || v.front() == L'\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == L' ' || v.back() == L'\t'))
        v.remove_suffix(1);
    int64_t n = 0;
    if (v.empty() || v.size() > 18) return Fail(Error(Sprintf("invalid Content-Length %q", win::Narrow(v))));
    for (wchar_t c : v) {
        if (c < L'0' || c > L'9') return Fail(Error(Sprintf("invalid Content-Length %q", win::Narrow(v))));
        n = n * 10 + (c - L'0');
    }
    return n;
}

class WinHttpClient final : public HttpClient {
public:
    Status Get(const Context& ctx, const HttpRequest& req, const HttpHandler& handler) override {
        if (!IsHTTPS(req.URL)) return Fail(Sprintf("refusing %q: only https addresses are fetched", req.URL));
        const std::string what = "GET " + req.URL;
        if (ctx.Done()) return Fail(what + ": " + ctx.Reason());
        auto api = WinHttp();
        if (!api) return Fail(Wrap(what, api.error()));
        const WinHttpFunctions& w = **api;
        // The request's own limit, and the caller's deadline when that comes first.
        const auto ownDeadline = Clock::now() + req.Timeout;
        const auto deadline = std::min(ownDeadline, ctx.Deadline);

        const std::wstring url = win::Wide(req.URL);
        URL_COMPONENTSW parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!w.crackUrl(url.c_str(), 0, 0, &parts)) return Fail(httpError(what, GetLastError()));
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
        HINTERNET s = w.open(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        // Systems before Windows 8.1 (and some Wine versions) lack the automatic proxy type.
        if (!s)
            s = w.open(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                       WINHTTP_FLAG_ASYNC);
        Internet session(w, s);
        if (!session) return Fail(httpError(what + ": WinHttpOpen", GetLastError()));
        // Only https redirects are followed (the policy that refuses a step down to http).
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
        w.setOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        Internet conn(w, w.connect(session.get(), host.c_str(), parts.nPort, 0));
        if (!conn) return Fail(httpError(what, GetLastError()));
        Internet request(w, w.openRequest(conn.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
        if (!request) return Fail(httpError(what, GetLastError()));

        Op* op = new Op;
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(op);
        const bool hooked = w.setStatusCallback(request.get(), onStatus,
                                                WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                                0) != WINHTTP_INVALID_STATUS_CALLBACK &&
                            w.setOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        if (!hooked) {
            const DWORD err = GetLastError();
            w.setStatusCallback(request.get(), nullptr, 0, 0);
            request.reset();
            delete op;
            return Fail(httpError(what, err));
        }
        // From here the callback holds its own reference, dropped at HANDLE_CLOSING.
        struct Release {
            Op* op;
            ~Release() { op->release(); }
        } ours{op};
        // WinHTTP's own time-outs as a second line, so that nothing stays open much longer after we left.
        const int budget = static_cast<int>(std::max<int64_t>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        w.setTimeouts(request.get(), budget, budget, budget, budget);

        // Waits for the operation started last; nothing when it ended in time, the error otherwise.
        auto wait = [&]() -> Status {
            std::unique_lock lock(op->mu);
            for (;;) {
                if (op->completed) {
                    op->completed = false;
                    if (op->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return Fail(httpError(what, op->error));
                    return {};
                }
                if (ctx.Done()) return Fail(what + ": " + ctx.Reason());
                const auto now = Clock::now();
                if (now >= deadline) return Fail(httpError(what, ERROR_WINHTTP_TIMEOUT));
                // The cancel flag is looked at every 50 ms.
                op->cv.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)));
            }
        };
        // Closing the request handle ends whatever it still does; the callback may come later.
        auto stop = [&](Status st) {
            request.reset();
            return st;
        };

        if (!w.sendRequest(request.get(), extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                           extra.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, context))
            return stop(Fail(httpError(what, GetLastError())));
        if (auto st = wait(); !st) return stop(st);
        if (!w.receiveResponse(request.get(), nullptr)) return stop(Fail(httpError(what, GetLastError())));
        if (auto st = wait(); !st) return stop(st);

        DWORD status = 0, size = sizeof status;
        if (!w.queryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return stop(Fail(httpError(what + ": status", GetLastError())));
        // A length that is not a number, or a body that ends before it, is a broken transfer, as curl
        // reports them: the caller must not take a cut-off download for the whole file.
        auto length = contentLength(w, request.get());
        if (!length) return stop(Fail(Wrap(what, length.error())));
        if (handler.OnResponse && !handler.OnResponse(static_cast<int>(status), *length))
            return stop(Fail("transfer stopped"));

        int64_t received = 0;
        for (;;) {
            if (!w.readData(request.get(), op->buffer, sizeof op->buffer, nullptr))
                return stop(Fail(httpError(what + ": read", GetLastError())));
            if (auto st = wait(); !st) return stop(st);
            const DWORD n = op->bytes;
            if (n == 0) break;
            received += n;
            if (handler.OnData && !handler.OnData(std::string_view(op->buffer, n)))
                return stop(Fail("transfer stopped"));
        }
        if (*length >= 0 && received < *length)
            return stop(Fail(Sprintf("%s: transfer closed with %d bytes remaining to read", what, *length - received)));
        return {};
    }
};

}  // namespace

std::unique_ptr<HttpClient> PlatformHttpClient(const HttpOptions&) {
    return std::make_unique<WinHttpClient>();
}

}  // namespace bexo::updater
