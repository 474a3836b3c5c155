// Windows side of the single window: a named pipe whose name carries the
// user's SID and the logon session. The system removes a pipe with its last
// handle, so a holder that crashed leaves nothing behind to take over.
#include "platform/single_instance.h"

// windows.h before the headers that build on it.
#include "platform/win_util.h"

#include <sddl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/security_win.h"

namespace vexaro::platform {

namespace {

using namespace win;

constexpr char kRequest[] = "show\n";
constexpr char kAnswer[] = "ok\n";
constexpr DWORD kWaitMs = 5000;

std::wstring user_sid_text() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return L"";
    Handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
    if (size == 0) return L"";
    std::vector<std::uint64_t> info(size / sizeof(std::uint64_t) + 1);
    if (!::GetTokenInformation(raw, TokenUser, info.data(), size, &size)) return L"";
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text)) {
        return L"";
    }
    std::unique_ptr<void, LocalFreer> owned(text);
    return text;
}

bool write_all(HANDLE pipe, const char* text) {
    const DWORD length = static_cast<DWORD>(std::strlen(text));
    DWORD written = 0;
    return ::WriteFile(pipe, text, length, &written, nullptr) && written == length;
}

std::string read_line(HANDLE pipe) {
    std::string line;
    while (line.size() < 64) {
        char c = 0;
        DWORD got = 0;
        if (!::ReadFile(pipe, &c, 1, &got, nullptr) || got == 0) break;
        line.push_back(c);
        if (c == '\n') break;
    }
    return line;
}

Handle open_client(const std::wstring& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Handle h = adopt(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
        if (h) return h;
        // Busy with another start: wait for the holder's next turn.
        if (::GetLastError() != ERROR_PIPE_BUSY || !::WaitNamedPipeW(name.c_str(), kWaitMs)) break;
    }
    return {};
}

class PipeOwner final : public InstanceOwner {
  public:
    PipeOwner(std::wstring name, Handle pipe, std::function<void()> on_request)
        : name_(std::move(name)), pipe_(std::move(pipe)), on_request_(std::move(on_request)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~PipeOwner() override {
        stop_ = true;
        // A client of our own wakes the wait for the next one.
        open_client(name_);
        thread_.join();
    }
    PipeOwner(const PipeOwner&) = delete;
    PipeOwner& operator=(const PipeOwner&) = delete;

  private:
    void serve() {
        while (!stop_) {
            const bool connected = ::ConnectNamedPipe(pipe_.get(), nullptr) ||
                                   ::GetLastError() == ERROR_PIPE_CONNECTED;
            if (stop_) break;
            if (connected && read_line(pipe_.get()) == kRequest) {
                if (on_request_) {
                    try {
                        on_request_();
                    } catch (...) {
                        // The hand-over is a nicety; the listener keeps going.
                    }
                }
                write_all(pipe_.get(), kAnswer);
                ::FlushFileBuffers(pipe_.get());
            }
            ::DisconnectNamedPipe(pipe_.get());
        }
    }

    std::wstring name_;
    Handle pipe_;
    std::function<void()> on_request_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::string instance_address(const std::string& name) {
    const std::wstring sid = user_sid_text();
    DWORD session = 0;
    if (sid.empty() || !::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return "";
    return "\\\\.\\pipe\\vexaro-" + name + "-" + to_utf8(sid) + "-" + std::to_string(session);
}

InstanceClaim claim_instance(const std::string& address, std::function<void()> on_request) {
    InstanceClaim claim;
    if (address.empty()) {
        claim.error = "không có địa chỉ";
        return claim;
    }
    const std::wstring name = to_wide(address);
    // Only the user (and the system's own accounts) may knock, from the
    // pipe's first moment. Should the descriptor not be made, the pipe's
    // default DACL still lets others only read, and a request has to be
    // written.
    const auto security = private_security();
    Handle pipe = adopt(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 512, 512,
        0, security ? &security->attributes : nullptr));
    if (!pipe) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY) {
            claim.status = InstanceClaim::Status::another_running;
        } else {
            claim.error = "CreateNamedPipeW: " + std::to_string(err);
        }
        return claim;
    }
    claim.owner = std::make_unique<PipeOwner>(name, std::move(pipe), std::move(on_request));
    claim.status = InstanceClaim::Status::owner;
    return claim;
}

bool notify_running_instance(const std::string& address) {
    if (address.empty()) return false;
    Handle pipe = open_client(to_wide(address));
    if (!pipe) return false;
    return write_all(pipe.get(), kRequest) && read_line(pipe.get()) == kAnswer;
}

}  // namespace vexaro::platform
