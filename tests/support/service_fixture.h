#pragma once

#include "support/fake_services.h"
#include "support/sandbox.h"

namespace vexaro::test {

// A sandbox whose tool server is a running fake.
class ToolServerTest : public SandboxTest {
  protected:
    void SetUp() override {
        tool.start();
        sandbox.set_env("VEXARO_TOOL_SERVER_BASE", tool.base_url());
    }
    // Nothing listens on port 1: requests fail at once.
    void make_tool_server_unreachable() {
        sandbox.set_env("VEXARO_TOOL_SERVER_BASE", "https://127.0.0.1:1");
    }

    FakeToolServer tool;
};

}  // namespace vexaro::test
