/*
 * Starts a helper program with posix_spawn and talks to it over a Unix socket pair, one end of
 * which becomes the child's standard input and output. Start finds the program beside the test
 * executable, merges the environment and gives the parent's end to a ChildProcess. ReadLine and
 * ReadToEnd share m_buffer, so bytes ReadLine read past a newline come first in the next read.
 * CloseInput half-closes the socket so the child sees end of file while its output can still be
 * read. Wait reaps the child once and keeps the status for later calls and for the destructor.
 */
#include "testing/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::testing {

namespace {

std::string ProgramBesideTest(const std::string& program)
{
    std::error_code error;
    // When the link cannot be read, the name is returned unchanged. An absolute name such as
    // /bin/sh also comes back unchanged, since path's operator/ with an absolute right side
    // replaces the left.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return program;
    return (self.parent_path() / program).string();
}

std::vector<std::string> MergedEnvironment(const ChildProcess::Environment& overrides)
{
    std::vector<std::string> merged;
    // An inherited entry is dropped when it starts with an override's name followed directly by
    // '='. So FLX_PREFIX_OLD=1 stays for an override of FLX_PREFIX. The overrides are appended
    // after all inherited entries.
    for (char** entry = environ; *entry; ++entry) {
        std::string_view variable(*entry);
        bool replaced = false;
        for (const auto& [name, value] : overrides)
            replaced = replaced ||
                       (variable.starts_with(name) && variable.size() > name.size() && variable[name.size()] == '=');
        if (!replaced)
            merged.emplace_back(variable);
    }
    for (const auto& [name, value] : overrides)
        merged.push_back(name + "=" + value);
    return merged;
}

// The pointers point into the strings, so the vector passed in must outlive the returned array and
// must not be resized. The trailing null ends argv or envp.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                                  const Environment& environment)
{
    int sockets[2];
    // SOCK_CLOEXEC keeps both ends out of the child. The dup2 copies onto descriptors 0 and 1 are
    // made without that flag, so they survive the spawn.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return nullptr;

    std::string path = ProgramBesideTest(program);
    std::vector<std::string> argumentStrings {path};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentStrings = MergedEnvironment(environment);
    std::vector<char*> argv = Pointers(argumentStrings);
    std::vector<char*> envp = Pointers(environmentStrings);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (rc != 0) {
        ::close(sockets[0]);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, sockets[0]));
}

ChildProcess::Finished ChildProcess::Run(const std::string& program, const std::vector<std::string>& arguments)
{
    // The shell joins the program's standard error to the output read here, then becomes it.
    std::vector<std::string> shellArguments {"-c", "exec \"$0\" \"$@\" 2>&1", program};
    // The program becomes $0 of the -c script and the arguments become $@.
    shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
    auto child = Start("/bin/sh", shellArguments);
    if (!child)
        return {-1, "cannot start " + program};
    // Closing input first lets a program that reads standard input reach end of file rather than
    // wait for more.
    child->CloseInput();
    std::string output = child->ReadToEnd();
    return {child->Wait(), output};
}

ChildProcess::~ChildProcess()
{
    // Killing before waiting keeps the destructor from blocking on a child that has not ended.
    if (!m_reaped) {
        Kill();
        Wait();
    }
    ::close(m_socket);
}

std::string ChildProcess::ReadLine()
{
    // At end of output or on a read error, the partial rest is returned. With m_buffer holding
    // "a\nb", the calls give "a", then "b" once the socket ends, then "".
    for (;;) {
        if (size_t end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        char chunk[256];
        ssize_t got = ::read(m_socket, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::exchange(m_buffer, std::string());
        m_buffer.append(chunk, static_cast<size_t>(got));
    }
}

std::string ChildProcess::ReadToEnd()
{
    std::string output = std::exchange(m_buffer, std::string());
    for (;;) {
        char chunk[4096];
        ssize_t got = ::read(m_socket, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return output;
        output.append(chunk, static_cast<size_t>(got));
    }
}

void ChildProcess::WriteLine(const std::string& line)
{
    std::string text = line + "\n";
    size_t written = 0;
    while (!m_inputClosed && written < text.size()) {
        // MSG_NOSIGNAL turns a send to a dead child into an error, on which the rest of the line
        // is dropped without report. After CloseInput nothing is sent.
        ssize_t put = ::send(m_socket, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        written += static_cast<size_t>(put);
    }
}

void ChildProcess::CloseInput()
{
    if (!m_inputClosed) {
        ::shutdown(m_socket, SHUT_WR);
        m_inputClosed = true;
    }
}

void ChildProcess::Kill()
{
    if (!m_reaped)
        ::kill(m_pid, SIGKILL);
}

int ChildProcess::Wait()
{
    while (!m_reaped) {
        // waitpid stores into m_status, which stays valid for later calls once m_reaped is set. An
        // interrupted wait is retried.
        if (::waitpid(m_pid, &m_status, 0) == m_pid)
            m_reaped = true;
        else if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    if (WIFSIGNALED(m_status))
        return -WTERMSIG(m_status);
    return -1;
}

}  // namespace platform::testing
