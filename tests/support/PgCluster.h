#pragma once
// A throwaway PostgreSQL cluster for the tests of the server backend: initdb into a temporary
// folder, a server on a Unix socket in that folder (no TCP), a database "morvane" whose
// superuser "morvane" connects without a password. When the tests run as root, the cluster
// runs as the unprivileged user "postgres" (made by Debian's postgresql package), since initdb
// refuses root.
//
// The cluster goes when the process ends, however it ends: a guard process started beside it
// waits for the test process to close a pipe (which the kernel does also when it is killed)
// and then stops the server and removes the folder.
#include <string>

namespace testutil {

class PgCluster {
public:
    // The cluster of this process, started on first use. nullptr, with the reason in *why, when
    // the server's programs are not installed; a cluster that fails to start throws.
    static PgCluster* Shared(std::string* why);
    // The folder of the server's programs (/usr/lib/postgresql/<newest>/bin), or empty.
    static std::string BinDir();

    PgCluster();  // starts a cluster of its own (throws std::runtime_error when it cannot)
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The address of table `table` in the cluster's database.
    std::string Address(const std::string& table) const;
    // Runs SQL through psql as the superuser; returns psql's exit status, its output in *out.
    int Sql(const std::string& sql, std::string* out = nullptr) const;

    const std::string& Folder() const { return folder_; }
    const std::string& DataDir() const { return data_; }
    int ServerPid() const;  // from postmaster.pid; 0 when not running

    void Stop();   // fast shutdown, waiting for it
    void Start();  // again, after Stop

private:
    std::string AsOwner(const std::string& command) const;  // the command line as the cluster's user
    std::string bin_, folder_, data_;
    int guardPipe_ = -1;
    int guardPid_ = -1;
};

// Where a test's table lives, for fixtures that run on both backends.
enum class Backend { File, Server };
inline const char* BackendName(Backend b) { return b == Backend::File ? "File" : "Server"; }

// A fresh table for the running test: a file in `folder`, or a table of its own in the shared
// cluster (nullptr, with *why, when the server's programs are missing).
std::string FreshTable(Backend backend, const std::string& folder, std::string* why);

}  // namespace testutil

// In a test: the shared cluster as `cluster`, or the test is skipped when the server's programs
// are missing.
#define MORVANE_REQUIRE_PG(cluster)                           \
  std::string cluster##Why;                                   \
  auto* cluster = testutil::PgCluster::Shared(&cluster##Why); \
  if (!cluster) GTEST_SKIP() << cluster##Why
