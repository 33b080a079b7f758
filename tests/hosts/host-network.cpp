// Network namespaces joined by a Linux bridge or by VDE switches, and the
// faults made on the way with nftables.
#include "host-network.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace hosttest {

namespace {

// The redirection is appended to the text, so in a compound command it would silence just the last
// part. A shell that ends by a signal, or cannot be started, gives -1, which callers comparing
// with 0 count as failure.
int shell(const std::string &command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void must(const std::string &command) {
  if (shell(command) != 0) throw std::runtime_error("the test network: failed: " + command);
}

std::string ip() { return QUIBO_IP_PATH; }

// Ends in a space so that callers append the ip subcommand directly; "ip -n" acts inside the
// namespace without a "netns exec".
std::string in(const std::string &ns) { return ip() + " -n " + ns + " "; }

// Names unique to this process and network, short enough for interfaces.
std::string nextId() {
  // Process 1234567 gets "34567x0", then "34567x1"; the counter is atomic, so two networks made on
  // different threads still differ.
  static std::atomic<int> count{0};
  return std::to_string(getpid() % 100000) + "x" + std::to_string(count++);
}

}  // namespace

std::string whyNoHosts(bool withDelay) {
  if (geteuid() != 0) return "the test hosts need root (network namespaces)";
  for (const char *tool : {QUIBO_IP_PATH, QUIBO_NFT_PATH}) {
    if (access(tool, X_OK) != 0) return std::string("no ") + tool + " (iproute2, nftables)";
  }
  if (withDelay) {
    for (const char *tool :
         {QUIBO_VDE_SWITCH_PATH, QUIBO_WIREFILTER_PATH, QUIBO_VDE_PLUG2TAP_PATH}) {
      if (access(tool, X_OK) != 0) return std::string("no ") + tool + " (vde2)";
    }
    if (access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun for the VDE taps";
  }
  // Root and the tools can be present while the kernel or a container still refuses, so a
  // namespace and a table are really made. The table goes with the probe namespace, which is
  // deleted whether or not nft succeeded.
  const std::string probe = "qprobe" + nextId();
  if (shell(ip() + " netns add " + probe) != 0) return "network namespaces cannot be made here";
  const bool nft =
      shell(ip() + " netns exec " + probe + " " + QUIBO_NFT_PATH + " add table inet probe") == 0;
  shell(ip() + " netns del " + probe);
  return nft ? "" : "nftables cannot make tables in a network namespace here";
}

std::string HostNetwork::address(int host) { return "198.18.0." + std::to_string(11 + host); }

HostNetwork::HostNetwork(int hosts, int delayedFrom, int delayMs) : id_(nextId()) {
  savedNamespace_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  switchName_ = "qs" + id_;
  // All names are recorded before any namespace exists, so a failure halfway lets tearDown() try
  // every one; deleting one that was never made just fails unnoticed in shell().
  for (int k = 0; k < hosts; ++k) names_.push_back("qh" + id_ + "-" + std::to_string(k));
  try {
    for (const std::string &host : names_) {
      must(ip() + " netns add " + host);
      must(in(host) + "link set lo up");
    }
    if (delayMs == 0) {
      must(ip() + " netns add " + switchName_);
      must(in(switchName_) + "link set lo up");
      // No IGMP snooping: every host hears the discovery's multicast.
      must(in(switchName_) + "link add br0 type bridge mcast_snooping 0");
      must(in(switchName_) + "link set br0 up");
      for (int k = 0; k < hosts; ++k) {
        const std::string port = "p" + std::to_string(k);
        // The peer is created straight in the host's namespace, so each host can call its end
        // eth0. The port names p0, p1 and so on are what applyPartitions() matches.
        must(in(switchName_) + "link add " + port + " type veth peer name eth0 netns " + name(k));
        must(in(switchName_) + "link set " + port + " master br0");
        must(in(switchName_) + "link set " + port + " up");
      }
    } else {
      // Two VDE switches and a wire between them that delays each frame.
      char dir[] = "/tmp/quibo-vde-XXXXXX";
      if (!mkdtemp(dir)) throw std::runtime_error("the test network: no folder for VDE");
      vdeDir_ = dir;
      for (const char *side : {"near", "far"}) {
        // Recorded before the daemon starts: the command returns while the switch runs on in the
        // background, and this file is how tearDown() finds it.
        pidFiles_.push_back(vdeDir_ + "/" + side + ".pid");
        must(std::string(QUIBO_VDE_SWITCH_PATH) + " -s " + vdeDir_ + "/" + side + " -d -p " +
             pidFiles_.back() + " </dev/null");
      }
      pidFiles_.push_back(vdeDir_ + "/wire.pid");
      // Here -d is the delay in milliseconds, while for the switch and the tap plug it means run
      // as a daemon.
      must(std::string(QUIBO_WIREFILTER_PATH) + " -v " + vdeDir_ + "/near:" + vdeDir_ + "/far -d " +
           std::to_string(delayMs) + " --daemon --pidfile " + pidFiles_.back() + " </dev/null");
      for (int k = 0; k < hosts; ++k) {
        must(ip() + " netns exec " + name(k) + " " + ip() + " tuntap add dev eth0 mode tap");
        pidFiles_.push_back(vdeDir_ + "/plug" + std::to_string(k) + ".pid");
        // The plug runs inside the host's namespace because it opens the tap eth0 there; it
        // reaches the switch through the file system, which network namespaces do not divide. With
        // 3 hosts and delayedFrom 2, hosts 0 and 1 are near and host 2 is far.
        must(ip() + " netns exec " + name(k) + " " + QUIBO_VDE_PLUG2TAP_PATH + " -s " + vdeDir_ +
             (k >= delayedFrom ? "/far" : "/near") + " -d -P " + pidFiles_.back() + " eth0");
      }
    }
    for (int k = 0; k < hosts; ++k) {
      must(in(name(k)) + "addr add " + address(k) + "/24 dev eth0");
      // Must come before the route, which the kernel refuses on an interface that is down.
      must(in(name(k)) + "link set eth0 up");
      // Multicast leaves by eth0, the host's only way out.
      must(in(name(k)) + "route add 224.0.0.0/4 dev eth0");
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so what was made so far is undone here.
    tearDown();
    throw;
  }
}

HostNetwork::~HostNetwork() { tearDown(); }

// The order matters: the thread leaves the host's namespace first, and the daemons are signalled
// before the folder holding their pid files is removed. Commands go through shell(), not must(),
// since an exception must not escape the destructor.
void HostNetwork::tearDown() {
  leave();
  for (const std::string &file : pidFiles_) {
    std::ifstream in(file);
    pid_t pid = 0;
    // A missing or empty file leaves pid at 0, which kill() would take as the caller's whole
    // process group.
    if (in >> pid && pid > 0) kill(pid, SIGTERM);
  }
  for (const std::string &host : names_) shell(ip() + " netns del " + host);
  if (!switchName_.empty()) shell(ip() + " netns del " + switchName_);
  if (!vdeDir_.empty()) shell("rm -rf " + vdeDir_);
  names_.clear();
  pidFiles_.clear();
  vdeDir_.clear();
  if (savedNamespace_ >= 0) close(savedNamespace_);
  savedNamespace_ = -1;
}

std::unique_ptr<Program> HostNetwork::start(
    int host, const std::string &path, const std::vector<std::string> &args,
    const std::vector<std::pair<std::string, std::string>> &env,
    const std::string &outputFile) const {
  // "ip netns exec" replaces itself with the program, so no wrapper process stays in between.
  std::vector<std::string> all{"netns", "exec", name(host), path};
  all.insert(all.end(), args.begin(), args.end());
  return std::make_unique<Program>(ip(), all, env, outputFile);
}

// The command line is parsed by a shell outside the host, so pass one simple command: in "a; b", b
// would run in the caller's namespace.
int HostNetwork::run(int host, const std::string &command) const {
  return shell(ip() + " netns exec " + name(host) + " " + command);
}

// setns() moves the calling thread alone; threads it creates afterwards inherit the namespace.
// Sockets stay where they were opened, so those made before leave() keep working from the host.
void HostNetwork::enter(int host) const {
  const int fd = open(("/run/netns/" + name(host)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot enter the test host " + name(host));
  }
  close(fd);
}

void HostNetwork::leave() const {
  // Returns to the namespace saved at construction, not to the one before the last enter(), so
  // calls do not nest.
  if (savedNamespace_ >= 0) setns(savedNamespace_, CLONE_NEWNET);
}

void HostNetwork::partition(int a, int b) {
  // Stored smaller index first, so partition(2, 0) and partition(0, 2) are one entry and heal()
  // undoes it with either order.
  partitions_.insert({std::min(a, b), std::max(a, b)});
  applyPartitions();
}

void HostNetwork::heal(int a, int b) {
  partitions_.erase({std::min(a, b), std::max(a, b)});
  applyPartitions();
}

// The bridge's ports of the two hosts pass no frame to each other, by port
// rather than address, so that multicast is cut as well.
void HostNetwork::applyPartitions() {
  if (switchName_.empty()) throw std::runtime_error("partitions need the bridged network");
  // The whole table is rebuilt from the set each time. Pairs not listed pass by the accept policy,
  // so an empty set gives a chain that drops nothing.
  std::string rules =
      "table bridge quibo_split {\n chain forward {\n  type filter hook forward "
      "priority 0; policy accept;\n";
  for (const auto &[a, b] : partitions_) {
    const std::string pa = "p" + std::to_string(a);
    const std::string pb = "p" + std::to_string(b);
    // For the pair (0, 2) this drops p0 to p2 and the next line p2 to p0; both still reach the
    // other ports.
    rules += "  iifname \"" + pa + "\" oifname \"" + pb + "\" drop\n";
    rules += "  iifname \"" + pb + "\" oifname \"" + pa + "\" drop\n";
  }
  rules += " }\n}\n";
  const std::string file = "/tmp/quibo-split-" + id_ + ".nft";
  std::ofstream(file) << rules;
  // Loading a file adds to an existing table, so without this delete a healed pair would stay cut.
  // The first time there is no table, hence shell() and no check.
  shell(ip() + " netns exec " + switchName_ + " " + QUIBO_NFT_PATH +
        " delete table bridge quibo_split");
  must(ip() + " netns exec " + switchName_ + " " + QUIBO_NFT_PATH + " -f " + file);
  std::remove(file.c_str());
}

void HostNetwork::loss(int host, int percent) {
  const std::string nft = std::string(QUIBO_NFT_PATH);
  // Removes the earlier rate so that a new one replaces it instead of adding up; for zero or less,
  // this is all that is needed.
  run(host, nft + " delete table inet quibo_loss");
  if (percent <= 0) return;
  // The generator gives 0 to 99, so 10 drops the values 0 to 9, one packet in ten. Each direction
  // draws separately: a request and its reply both pass about 81 times in 100. Loopback traffic is
  // untouched, as the rules match eth0.
  const std::string p = std::to_string(percent);
  const std::string file = "/tmp/quibo-loss-" + id_ + ".nft";
  std::ofstream(file) << "table inet quibo_loss {\n"
                         " chain in { type filter hook input priority 0; iifname \"eth0\" "
                         "numgen random mod 100 < "
                      << p
                      << " drop; }\n"
                         " chain out { type filter hook output priority 0; oifname \"eth0\" "
                         "numgen random mod 100 < "
                      << p << " drop; }\n}\n";
  // The status is held until the file is removed, so a failed load leaves no file behind.
  const int status = run(host, nft + " -f " + file);
  std::remove(file.c_str());
  if (status != 0)
    throw std::runtime_error("the test network: cannot make the loss on " + name(host));
}

}  // namespace hosttest
