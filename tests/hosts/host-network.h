// Several network hosts on one machine, for the tests of the bus across real
// networks: each host a network namespace of its own with one interface,
// eth0, all joined by a Linux bridge in a namespace of their own (or by VDE
// switches, with a wire between two groups of hosts that delays what
// crosses it), and faults made on the way: a partition between two hosts,
// packet loss. Nothing of it touches the machine's own network namespace,
// and it all goes with the object. Needs root, iproute2 and nftables (and
// vde2 for the delayed wire).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bus-harness.h"

namespace hosttest {

using bustest::Program;

// Why the hosts cannot be made here ("" when they can): not root, no
// network namespaces, a tool missing.
std::string whyNoHosts(bool withDelay);

class HostNetwork {
 public:
  // hosts: how many; delayedFrom: with a delay, the hosts from this index on
  // are on the far side of a wire that delays every frame by delayMs each
  // way (VDE); 0: one Linux bridge for all.
  explicit HostNetwork(int hosts, int delayedFrom = 0, int delayMs = 0);
  ~HostNetwork();
  HostNetwork(const HostNetwork &) = delete;
  HostNetwork &operator=(const HostNetwork &) = delete;

  int hosts() const { return static_cast<int>(names_.size()); }
  const std::string &name(int host) const { return names_[static_cast<size_t>(host)]; }
  // The host's address on the network: 198.18.0.(11 + host), of the range
  // kept for benchmarking networks, which no real network routes.
  static std::string address(int host);
  static constexpr const char *kInterface = "eth0";

  // A program on the host, with its own environment besides the test's.
  std::unique_ptr<Program> start(int host, const std::string &path,
                                 const std::vector<std::string> &args,
                                 const std::vector<std::pair<std::string, std::string>> &env,
                                 const std::string &outputFile) const;
  // Runs a shell command on the host (nft, ip); its exit status.
  int run(int host, const std::string &command) const;

  // The test process's own threads that join the bus from now on do so from
  // the host (its network namespace), until leave().
  void enter(int host) const;
  void leave() const;

  // No frame between hosts a and b, either way, until healed.
  void partition(int a, int b);
  void heal(int a, int b);
  // Frames to and from host dropped at random, percent of them each way.
  void loss(int host, int percent);

 private:
  void applyPartitions();
  void tearDown();

  std::string id_;
  std::string switchName_;
  std::vector<std::string> names_;
  std::string vdeDir_;
  std::vector<std::string> pidFiles_;  // of the VDE processes
  std::set<std::pair<int, int>> partitions_;
  int savedNamespace_ = -1;
};

}  // namespace hosttest
