// Replays read through libpcap, record by record as the link asks for them:
// a recording of an hour is never held in memory.
#include <pcap/pcap.h>
#include <pcap/usb.h>

#include <cstring>

#include "replay.h"

namespace sim {

namespace {

constexpr int kLinkTypeUsbLinux = 189;         // a 48-byte header
constexpr int kLinkTypeUsbLinuxMmapped = 220;  // a 64-byte header
constexpr uint8_t kBulk = 3, kControl = 2;

// What one record is to a replay.
enum class Kind { kOther, kCommand, kReply, kRunStart };

struct Record {
  Kind kind = Kind::kOther;
  int frame = 0;
  int status = 0;
  const u_char *data = nullptr;
  uint32_t length = 0;
};

class PcapReplay : public Replay {
 public:
  ~PcapReplay() override {
    if (pcap_) pcap_close(pcap_);
  }

  bool open(const std::string &path, int run, std::string &error) {
    char why[PCAP_ERRBUF_SIZE] = "";
    pcap_ = pcap_open_offline(path.c_str(), why);
    if (!pcap_) {
      error = why;
      return false;
    }
    const int type = pcap_datalink(pcap_);
    if (type != kLinkTypeUsbLinux && type != kLinkTypeUsbLinuxMmapped) {
      error = "not a capture of USB traffic (link type " + std::to_string(type) + ")";
      return false;
    }
    headerBytes_ = type == kLinkTypeUsbLinux ? 48 : 64;
    // Runs begin where a description is followed by an exchange; the
    // exchanges before any description are a run too.
    int runs = 0;
    bool described = false;
    for (Record r = read(); r.kind != Kind::kOther || r.frame != 0; r = read()) {
      if (r.kind == Kind::kRunStart) described = true;
      if (r.kind != Kind::kCommand) continue;
      if (described || runs == 0) {
        if (runs == run) {
          pending_ = r;
          std::memcpy(pendingBytes_, r.data, kPacketBytes);
          return true;
        }
        ++runs;
        described = false;
      }
    }
    if (!error_.empty()) {
      error = error_;
    } else {
      error = run == 0 ? "holds no exchange"
                       : "holds " + std::to_string(runs) + " run(s) of the link, none for start " +
                             std::to_string(run + 1);
    }
    return false;
  }

  std::optional<RecordedExchange> next() override {
    if (ended_) return std::nullopt;
    RecordedExchange e;
    e.number = ++exchanges_;
    e.frame = pending_.frame;
    std::memcpy(e.command, pendingBytes_, kPacketBytes);
    bool replied = false;
    for (Record r = read();; r = read()) {
      if (r.frame == 0 || r.kind == Kind::kRunStart) {
        ended_ = true;  // the end of the file, or of this run
        break;
      }
      if (r.kind == Kind::kCommand) {
        pending_ = r;
        std::memcpy(pendingBytes_, r.data, kPacketBytes);
        break;
      }
      if (r.kind == Kind::kReply && !replied) {
        replied = true;
        e.reply.status = r.status;
        e.reply.length = static_cast<int>(r.length < kPacketBytes ? r.length : kPacketBytes);
        std::memcpy(e.reply.bytes, r.data, static_cast<size_t>(e.reply.length));
      }
    }
    // A command without its reply (a capture that missed it): no answer came.
    if (!replied) e.reply.status = -110;  // Linux's -ETIMEDOUT, as usbmon gives it
    return e;
  }

 private:
  // The next record, classified; frame 0 at the end (or an unreadable record).
  Record read() {
    pcap_pkthdr *h = nullptr;
    const u_char *bytes = nullptr;
    const int r = pcap_next_ex(pcap_, &h, &bytes);
    if (r != 1) {
      if (r == PCAP_ERROR) error_ = pcap_geterr(pcap_);
      return Record{};
    }
    Record rec;
    rec.frame = ++frames_;
    if (h->caplen < headerBytes_) return rec;
    pcap_usb_header_mmapped u{};
    std::memcpy(&u, bytes, headerBytes_);
    rec.status = u.status;
    rec.data = bytes + headerBytes_;
    rec.length = h->caplen - headerBytes_;
    const bool command = u.transfer_type == kBulk && u.endpoint_number == 0x01 &&
                         u.event_type == 'S' && rec.length >= kPacketBytes;
    const bool reply = u.transfer_type == kBulk && u.endpoint_number == 0x81 && u.event_type == 'C';
    // One base station: the device that the first command packet went to.
    if (command && device_ < 0) {
      bus_ = u.bus_id;
      device_ = u.device_address;
    }
    if (u.bus_id != bus_ || u.device_address != device_) return rec;
    if (command) {
      rec.kind = Kind::kCommand;
    } else if (reply) {
      rec.kind = Kind::kReply;
    } else if (isDeviceDescription(u)) {
      rec.kind = Kind::kRunStart;
    }
    return rec;
  }

  // A GET_DESCRIPTOR of the device descriptor, asked for.
  static bool isDeviceDescription(const pcap_usb_header_mmapped &u) {
    return u.transfer_type == kControl && u.event_type == 'S' && u.setup_flag == 0 &&
           u.s.setup.bRequest == 6 && (u.s.setup.wValue >> 8) == 1;
  }

  pcap_t *pcap_ = nullptr;
  uint32_t headerBytes_ = 64;
  int frames_ = 0;
  int exchanges_ = 0;
  int bus_ = -1, device_ = -1;
  bool ended_ = false;
  Record pending_;  // the command of the next exchange, already read
  uint8_t pendingBytes_[kPacketBytes] = {};
  std::string error_;
};

}  // namespace

std::unique_ptr<Replay> openReplay(const std::string &path, int run, std::string &error) {
  auto replay = std::make_unique<PcapReplay>();
  if (!replay->open(path, run, error)) return nullptr;
  return replay;
}

}  // namespace sim
