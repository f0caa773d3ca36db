/*
 * Runs a private Dovecot POP3 server for tests, with all its state in a fresh temporary folder.
 * The constructor checks prerequisites, fills the passwd and configuration templates with the
 * folder and a port, creates each user's Maildir owned by the mail user, and starts the master as
 * a child, trying up to five ports. AddMessage drops messages into a user's Maildir while it runs.
 * Stop, run by the destructor and by a failing constructor, ends the master and its service
 * processes before the folder is removed.
 */
#include "DovecotServer.h"

#include "Corpus.h"
#include "LoopbackClient.h"
#include "Socket.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDovecot = "/usr/sbin/dovecot";
constexpr const char* kPop3Service = "/usr/lib/dovecot/pop3";
// Dovecot refuses to run mail processes as root: mail belongs to nobody/nogroup.
constexpr uid_t kMailUid = 65534;
constexpr gid_t kMailGid = 65534;
constexpr auto kStartLimit = 15s;
constexpr auto kStopLimit = 10s;
constexpr int kPortAttempts = 5;

std::string Filled(std::string text, const std::string& state, const std::string& port)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"@STATE@", state}, {"@PORT@", port}}) {
        std::size_t at;
        while ((at = text.find(key)) != std::string::npos)
            text.replace(at, key.size(), value);
    }
    return text;
}

void WriteFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Checking after close also catches a failed open or flush, since the stream's failure flags
    // stay set.
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

void Chown(const fs::path& path, uid_t uid, gid_t gid)
{
    if (::chown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot change the owner of " + path.string() + ": " + ErrorText(errno));
}

void MakeMailDirectory(const fs::path& path)
{
    fs::create_directories(path);
    // Owner-only access plus ownership by the mail user lets the mail processes, running as that
    // user, into the folder and keeps other users out.
    fs::permissions(path, fs::perms::owner_all);
    Chown(path, kMailUid, kMailGid);
}

uint16_t FreePort()
{
    // The port is one the system assigned a loopback listener; nothing holds it afterwards, so
    // Launch treats "Address already in use" as a lost race.
    return LocalPort(ListenOnLoopback().Get());
}

bool HasExited(pid_t pid)
{
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    // WNOHANG gives 0 while the child runs; ECHILD means it was already reaped, which also counts
    // as exited, so a repeat call after reaping stays true.
    return result == pid || (result < 0 && errno == ECHILD);
}

// The process's parent and whether it is still running (a zombie is not).
bool ReadProcess(pid_t pid, pid_t& parent)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The command name in parentheses may hold blanks; the fields after it do not.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    long parentId = 0;
    fields >> state >> parentId;
    parent = static_cast<pid_t>(parentId);
    // After the closing parenthesis come the state letter and the parent's pid; a process whose
    // stat cannot be read counts as not running.
    return state != 'Z' && state != 'X';
}

// Dovecot's service processes are children of its master.
std::set<pid_t> ChildrenOf(pid_t master)
{
    std::set<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t parent = 0;
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (ReadProcess(pid, parent) && parent == master)
            children.insert(pid);
    }
    return children;
}

bool IsRunning(pid_t pid)
{
    pid_t parent = 0;
    return ReadProcess(pid, parent);
}

} // namespace

bool DovecotServer::Available()
{
    return UnavailableReason().empty();
}

std::string DovecotServer::UnavailableReason()
{
    // The first failing check gives the reason and an empty reason means available; the group
    // check also covers WriteFiles, which needs that group's id.
    if (::access(kDovecot, X_OK) != 0 || ::access(kPop3Service, X_OK) != 0)
        return "Dovecot's POP3 server (Debian package dovecot-pop3d) is not installed; scripts/install-deps.sh installs it";
    if (::geteuid() != 0)
        return "a private Dovecot server needs root (its mail processes run as nobody)";
    if (::getgrnam("dovecot") == nullptr)
        return "the group dovecot is missing; reinstall dovecot-core";
    return {};
}

DovecotServer::DovecotServer()
{
    const std::string reason = UnavailableReason();
    if (!reason.empty())
        throw std::runtime_error(reason);
    std::string pattern = (fs::temp_directory_path() / "kv-dovecot-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a state folder: " + ErrorText(errno));
    FStateDir = pattern;
    try {
        // Opening the folder to group and others lets the server's processes that do not run as
        // root reach the files and Maildirs inside.
        fs::permissions(FStateDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                | fs::perms::others_read | fs::perms::others_exec);
        WriteFiles();
        bool started = false;
        for (int attempt = 0; attempt < kPortAttempts && !started; ++attempt)
            started = Launch();
        if (!started)
            throw std::runtime_error("Dovecot found no free port:\n" + Log());
    } catch (...) {
        Stop();
        std::error_code ignored;
        fs::remove_all(FStateDir, ignored);
        throw;
    }
}

DovecotServer::~DovecotServer()
{
    Stop();
    std::error_code error;
    fs::remove_all(FStateDir, error);
    if (error)
        std::cerr << "warning: could not remove " << FStateDir << ": " << error.message() << "\n";
}

void DovecotServer::WriteFiles()
{
    const fs::path templates = KV_SUPPORT_DIR;
    const std::string state = FStateDir.string();
    const fs::path passwd = FStateDir / "passwd";
    WriteFile(passwd, Filled(ReadFileBytes(templates / "passwd.in"), state, {}));
    // The authentication process reads it as the group dovecot.
    Chown(passwd, 0, ::getgrnam("dovecot")->gr_gid);
    // Mode 0640: root may write, the group dovecot may read, other users nothing.
    fs::permissions(passwd, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    std::istringstream users(ReadFileBytes(passwd));
    std::string line;
    while (std::getline(users, line)) {
        // name:password:uid:gid:gecos:home
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ':'))
            fields.push_back(field);
        // Lines with fewer than six fields create no user; a repeated name keeps the last home.
        if (fields.size() < 6)
            continue;
        const fs::path home = fields[5];
        MakeMailDirectory(home);
        MakeMailDirectory(home / "Maildir");
        for (const char* sub : {"cur", "new", "tmp"})
            MakeMailDirectory(home / "Maildir" / sub);
        // The parent of each home is opened to everyone so the mail processes can reach the home
        // inside it.
        fs::permissions(home.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                | fs::perms::others_read | fs::perms::others_exec);
        FHomes[fields[0]] = home;
    }
}

// Starts Dovecot in the foreground as our child on a fresh port. False when
// the port was taken in the meantime; raises on any other failure.
bool DovecotServer::Launch()
{
    FPort = FreePort();
    const fs::path config = FStateDir / "dovecot.conf";
    WriteFile(config, Filled(ReadFileBytes(fs::path(KV_SUPPORT_DIR) / "dovecot.conf.in"), FStateDir.string(),
                          std::to_string(FPort)));
    // Both strings are built before fork because allocating in the child is not async-signal-safe.
    const std::string startLog = (FStateDir / "startup.log").string();
    const std::string configText = config.string();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("cannot start Dovecot: " + ErrorText(errno));
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test process died before prctl took effect, the child has a new parent and would
        // never get the signal, so it gives up.
        if (::getppid() != parent)
            ::_exit(126);
        const int log = ::open(startLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Standard input reads /dev/null and both outputs go to startup.log, which Log shows; 126
        // marks a failed setup and 127 a failed exec.
        if (log < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0)
            ::_exit(126);
        ::execl(kDovecot, "dovecot", "-F", "-c", configText.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    FPid = pid;

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (HasExited(FPid)) {
            FPid = -1;
            const std::string log = Log();
            // A bind failure on the chosen port returns false so the constructor tries another;
            // any other early exit is an error carrying the log.
            if (log.find("Address already in use") != std::string::npos)
                return false;
            throw std::runtime_error("Dovecot stopped during its start:\n" + log);
        }
        try {
            LoopbackClient probe(FPort, 2s);
            // The server counts as ready once a connection is greeted with a line beginning "+OK";
            // a refused or silent connection throws and is retried every 20 ms until the 15-second
            // limit.
            if (probe.ReadLine().rfind("+OK", 0) == 0)
                return true;
        } catch (const std::exception&) {
            // Not listening yet: wait a little and look again.
        }
        std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("Dovecot did not greet on port " + std::to_string(FPort) + " in time:\n" + Log());
}

// Terminates the master we started (the pid it wrote must be our child) and
// waits until it and its service processes are gone.
void DovecotServer::Stop() noexcept
{
    // FPid is -1 when no master runs, whether never started, gone during its start or already
    // stopped, so a second Stop does nothing.
    if (FPid <= 0)
        return;
    try {
        std::ifstream pidFile(FStateDir / "run" / "master.pid");
        pid_t written = 0;
        // The pid file is read only to warn; the signal always goes to the child we forked.
        if (pidFile >> written && written != FPid)
            std::cerr << "warning: " << FStateDir << " names master " << written << ", not our " << FPid << "\n";
        // The service processes are listed before the signal because once the master exits they
        // are no longer its children and could not be found this way.
        const std::set<pid_t> services = ChildrenOf(FPid);
        ::kill(FPid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
        while (!HasExited(FPid)) {
            // After ten seconds the master is killed and reaped with a blocking wait; the service
            // processes then get only what remains of the same deadline.
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(FPid, SIGKILL);
                ::waitpid(FPid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        for (const pid_t service : services)
            while (IsRunning(service) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
    } catch (const std::exception& e) {
        std::cerr << "warning: stopping Dovecot " << FPid << ": " << e.what() << "\n";
    }
    FPid = -1;
}

fs::path DovecotServer::Maildir(const std::string& user) const
{
    const auto home = FHomes.find(user);
    if (home == FHomes.end())
        throw std::invalid_argument("no Dovecot test user " + user);
    return home->second / "Maildir";
}

int DovecotServer::AddMessage(const std::string& user, std::string_view bytes)
{
    const fs::path maildir = Maildir(user);
    std::string stored;
    stored.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            stored += bytes[i];
    // Dovecot numbers new mail by the time stamp at the front of the file name.
    ++FSequence;
    // Each call's stamp is one larger than the last, keeping the order of adding; the sequence and
    // pid also keep names unique.
    const std::string name = std::to_string(1700000000 + FSequence) + ".M" + std::to_string(FSequence) + "P"
        + std::to_string(::getpid()) + ".kvtest";
    // Writing in tmp and renaming into new means the server never sees a partly written file.
    const fs::path temporary = maildir / "tmp" / name;
    WriteFile(temporary, stored);
    Chown(temporary, kMailUid, kMailGid);
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write);
    fs::rename(temporary, maildir / "new" / name);
    // Counts only messages this object added for the user: 1 for the first, 2 for the second.
    return ++FAdded[user];
}

std::string DovecotServer::Log() const
{
    std::string text;
    for (const char* name : {"startup.log", "dovecot.log"}) {
        const fs::path path = FStateDir / name;
        if (fs::exists(path))
            text += "--- " + path.string() + "\n" + ReadFileBytes(path);
    }
    return text;
}
