#include "support/fake_services.h"

namespace vexaro::test {

FakeToolServer::FakeToolServer(const TestPki& pki, bool keep_alive) : FakeHttpsServer(pki, keep_alive) {
    catalogue_body_ = sample_catalogue().dump();
    server().Get("/api/sync/config", [this](const httplib::Request&, httplib::Response& res) {
        int status;
        std::string body;
        bool hang_now;
        {
            std::lock_guard lock(mu_);
            status = catalogue_status_;
            body = catalogue_body_;
            hang_now = catalogue_hang_;
        }
        if (hang_now) hang();
        res.status = status;
        res.set_content(body, "application/json");
    });
    server().Post("/api/sync/login", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        res.status = login_status_;
        res.set_content(login_body_, "application/json");
    });
    server().Get("/api/sync/check-update", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        res.status = update_status_;
        res.set_content(update_body_, "application/json");
    });
    server().Get(R"(/download/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        File file;
        {
            std::lock_guard lock(mu_);
            auto it = files_.find(req.path);
            if (it == files_.end()) {
                res.status = 404;
                return;
            }
            file = it->second;
        }
        if (file.send_length) {
            res.set_content(file.bytes, "application/octet-stream");
        } else {
            auto data = std::make_shared<std::string>(std::move(file.bytes));
            res.set_chunked_content_provider(
                "application/octet-stream", [data](size_t offset, httplib::DataSink& sink) {
                    if (offset >= data->size()) {
                        sink.done();
                        return true;
                    }
                    const size_t n = std::min<size_t>(65536, data->size() - offset);
                    sink.write(data->data() + offset, n);
                    return true;
                });
        }
    });
}

void FakeToolServer::set_catalogue(const Json& doc) { set_catalogue_raw(200, doc.dump()); }

void FakeToolServer::set_catalogue_raw(int status, std::string body) {
    std::lock_guard lock(mu_);
    catalogue_status_ = status;
    catalogue_body_ = std::move(body);
}

void FakeToolServer::set_catalogue_hang(bool hang_flag) {
    std::lock_guard lock(mu_);
    catalogue_hang_ = hang_flag;
}

void FakeToolServer::set_login_reply(int status, const Json& body) {
    std::lock_guard lock(mu_);
    login_status_ = status;
    login_body_ = body.dump();
}

void FakeToolServer::set_update_reply(int status, std::string body) {
    std::lock_guard lock(mu_);
    update_status_ = status;
    update_body_ = std::move(body);
}

void FakeToolServer::set_file(const std::string& path, std::string bytes, bool send_length) {
    std::lock_guard lock(mu_);
    files_[path] = File{std::move(bytes), send_length};
}

FakeToolServer::Json FakeToolServer::sample_catalogue(const std::string& relay_base) {
    std::string doc = R"JSON({
  "version": "3.0.0",
  "notice": "Chào mừng",
  "servers": {
    "official": {"name": "ChatGPT Gốc (OAuth)", "enabled": true, "badge": "⭐ ChatGPT Gốc (OAuth)",
                 "badge_color": "#8b5cf6", "model": "gpt-5.6-terra", "service_tier": "default",
                 "allowed_roles": ["user", "vip", "admin", "common", "public"]},
    "relay": {"name": "Relay Chung", "desc": "Máy chủ chung", "endpoint": "BASE/v1",
              "model": "gpt-5.5", "service_tier": "fast", "default_api_key": "sk-shared",
              "allowed_roles": ["public"]},
    "vip": {"name": "Relay VIP", "endpoint": "BASE/vip", "model": "gpt-5.6",
            "service_tier": "priority", "require_user_key": true, "allowed_roles": ["vip", "admin"]}
  }
})JSON";
    for (std::size_t pos = 0; (pos = doc.find("BASE", pos)) != std::string::npos;) {
        doc.replace(pos, 4, relay_base);
        pos += relay_base.size();
    }
    return Json::parse(doc);
}

}  // namespace vexaro::test
