// A helper program run as a child process by a test.
//
// The program is found beside the running test executable (/proc/self/exe) and started with
// posix_spawn. Its standard input and output are one socket connected to the test (a socket so
// that writing to a child that has died fails instead of raising SIGPIPE): the test writes lines
// to it and reads the lines it prints, so the two sides meet through the pipes (or kernel objects),
// never through sleeps. The child inherits the environment, with the given variables replaced
// (FLX_PREFIX and the other platform settings). Used by one test thread; the destructor kills
// and reaps a child that is still running.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace platform::testing {

class ChildProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Starts `program` (a file name beside the test executable) with `arguments`; null on failure.
    static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& arguments,
                                               const Environment& environment = {});

    // A program run to its end with no input: its exit code (-1 when it could not be started) and
    // everything it printed, standard error merged into standard output.
    struct Finished {
        int exitCode;
        std::string output;
    };
    static Finished Run(const std::string& program, const std::vector<std::string>& arguments);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t Pid() const { return m_pid; }

    // The next line the child printed, without its newline; empty once its output has ended.
    std::string ReadLine();
    // Everything the child prints from here until its output ends, blank lines included.
    std::string ReadToEnd();
    void WriteLine(const std::string& line);
    // Closes the child's standard input, so that it reads end of file.
    void CloseInput();
    // Ends the child at once (SIGKILL).
    void Kill();
    // Waits for the child to end: its exit code, or -signal when a signal ended it.
    int Wait();

private:
    ChildProcess(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}

    pid_t m_pid;
    int m_socket;  // the child's standard input and output
    bool m_inputClosed = false;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_buffer;
};

}  // namespace platform::testing
