#include "in_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "app/cli_menu.h"
#include "app/startup.h"
#include "common/log.h"
#include "platform/process_exit.h"

namespace vexaro::test {

namespace {

// Where the program would end the process: the run ends there instead.
struct ProcessEnded {
    int code;
};

// A process of its own starts with its own standard streams; here they are
// lent to the run and given back, with the test's standard input kept out
// of it (a test started from a terminal must not make the program see one).
class LentStreams {
  public:
    explicit LentStreams(const std::string& input)
        : in_(input),
          saved_fd_(::dup(STDIN_FILENO)),
          cin_(std::cin.rdbuf(in_.rdbuf())),
          cout_(std::cout.rdbuf(out_.rdbuf())),
          cerr_(std::cerr.rdbuf(err_.rdbuf())) {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    ~LentStreams() {
        std::cout.flush();
        std::cerr.flush();
        std::cin.rdbuf(cin_);
        std::cout.rdbuf(cout_);
        std::cerr.rdbuf(cerr_);
        // An input that ended leaves its mark on the stream, not on the next run.
        std::cin.clear();
        std::cout.clear();
        std::cerr.clear();
        ::dup2(saved_fd_, STDIN_FILENO);
        ::close(saved_fd_);
        std::clearerr(stdin);
    }
    LentStreams(const LentStreams&) = delete;
    LentStreams& operator=(const LentStreams&) = delete;

    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }

  private:
    std::istringstream in_;
    std::ostringstream out_;
    std::ostringstream err_;
    int saved_fd_;
    std::streambuf* cin_;
    std::streambuf* cout_;
    std::streambuf* cerr_;
};

}  // namespace

ProgramRun run_in_process(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> words{"vexaro"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    FrontEnds fe;
    fe.desktop = [] {
        ADD_FAILURE() << "the window does not start in the test process";
        throw std::logic_error("no window here");
    };
    fe.web = [](int, bool) {
        ADD_FAILURE() << "the dashboard does not start in the test process";
        throw std::logic_error("no dashboard here");
    };
    // As main() wires it.
    fe.console = [&fe] {
        ConsoleInput console;
        interactive_cli(console, std::cout, {fe.desktop, fe.web});
    };
    fe.error_box = [](const std::string& title, const std::string& text) {
        std::cerr << title << ": " << text << std::endl;
    };

    const auto saved_end = end_process_seam.get();
    std::optional<int> ended;
    end_process_seam.set([&ended](int code) {
        ended = code;
        throw ProcessEnded{code};
    });
    ProgramRun run;
    {
        LentStreams streams(input);
        try {
            run.exit_code = start_program(static_cast<int>(words.size()), argv.data(), fe);
        } catch (const ProcessEnded& e) {
            run.exit_code = e.code;
            ended.reset();
        }
        run.out = streams.out();
        run.err = streams.err();
    }
    end_process_seam.set(saved_end);
    // A catch-all on the way up went on where the process would have ended.
    if (ended) ADD_FAILURE() << "the program ends its process here: run it as a program";
    // The program's records are on disk, as when its process has ended.
    flush_log();
    return run;
}

}  // namespace vexaro::test
