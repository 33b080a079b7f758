// Reading a recording back through libpcap.
#include "recorded-file.h"

#include <pcap/pcap.h>
#include <pcap/usb.h>

#include <cstring>

namespace recorded {

// Loads a pcap file into plain records, then picks exchanges and descriptor texts out of them.
// read makes one pass with libpcap and checks that each record's length fits its header; exchanges
// and descriptorStrings only walk the loaded records, in file order, so read has to succeed first.
// Exchanges come from bulk records and texts from control records.
bool read(const std::string &path, File &file, std::string &error) {
  char pcapError[PCAP_ERRBUF_SIZE] = "";
  pcap_t *p = pcap_open_offline(path.c_str(), pcapError);
  if (!p) {
    error = pcapError;
    return false;
  }
  // Cleared only once the file is open: a failed open leaves the caller's File as it was, while a
  // later failure leaves the records read so far.
  file = File{};
  file.linkType = pcap_datalink(p);
  pcap_pkthdr *h = nullptr;
  const u_char *bytes = nullptr;
  int r = 0;
  // pcap_next_ex gives 1 for each record, PCAP_ERROR_BREAK at the end of the file and PCAP_ERROR
  // for a damaged one; only the end counts as success below.
  for (int frame = 1; (r = pcap_next_ex(p, &h, &bytes)) == 1; ++frame) {
    pcap_usb_header_mmapped u{};
    if (h->caplen < sizeof u) {
      error = "record " + std::to_string(frame) + " shorter than a usbmon header";
      pcap_close(p);
      return false;
    }
    std::memcpy(&u, bytes, sizeof u);
    Record rec{};
    rec.frame = frame;
    rec.pcapUs =
        static_cast<uint64_t>(h->ts.tv_sec) * 1000000 + static_cast<uint64_t>(h->ts.tv_usec);
    rec.usbUs = static_cast<uint64_t>(u.ts_sec) * 1000000 + static_cast<uint64_t>(u.ts_usec);
    rec.event = static_cast<char>(u.event_type);
    rec.transfer = u.transfer_type;
    rec.endpoint = u.endpoint_number;
    rec.device = u.device_address;
    rec.bus = u.bus_id;
    rec.status = u.status;
    rec.urbLength = u.urb_len;
    rec.transferFlags = u.xfer_flags;
    // usbmon marks a setup packet that is present with 0, and an absent one with another
    // character.
    rec.setupPresent = u.setup_flag == 0;
    std::memcpy(rec.setup, &u.s.setup, sizeof rec.setup);
    // The subtraction cannot wrap, as records shorter than the header were turned away above.
    if (u.data_len != h->caplen - sizeof u) {
      error = "record " + std::to_string(frame) + ": data length " + std::to_string(u.data_len) +
              " but " + std::to_string(h->caplen - sizeof u) + " bytes of data";
      pcap_close(p);
      return false;
    }
    rec.data.assign(bytes + sizeof u, bytes + h->caplen);
    file.records.push_back(std::move(rec));
  }
  if (r == PCAP_ERROR) error = pcap_geterr(p);
  pcap_close(p);
  return r == PCAP_ERROR_BREAK;
}

std::vector<Exchange> exchanges(const File &file) {
  std::vector<Exchange> out;
  const Record *command = nullptr;
  for (const Record &r : file.records) {
    if (r.transfer != 3) continue;
    if (r.endpoint == 0x01 && r.event == 'S' && r.data.size() == 64) {
      // A second submission before any completion replaces the first, and a completion with no
      // command waiting is passed over.
      command = &r;
    } else if (r.endpoint == 0x81 && r.event == 'C' && command) {
      Exchange e{};
      e.commandFrame = command->frame;
      std::memcpy(e.command.data(), command->data.data(), 64);
      e.replyStatus = r.status;
      e.reply = r.data;
      e.submittedUs = command->usbUs;
      e.completedUs = r.usbUs;
      out.push_back(std::move(e));
      command = nullptr;
    }
  }
  return out;
}

std::vector<std::string> descriptorStrings(const File &file) {
  std::vector<std::string> out;
  for (const Record &r : file.records) {
    if (r.transfer != 2 || r.event != 'C' || r.data.size() < 2 || r.data[1] != 3) continue;
    std::string text;
    // Stops at the descriptor's own length or the data's end, whichever comes first: 06 03 61 00
    // 62 00 gives "ab", from i = 2 and 4. Only the low byte of each UTF-16 unit is kept, which is
    // enough for ASCII.
    for (size_t i = 2; i + 1 < r.data.size() && i < r.data[0]; i += 2) {
      text += static_cast<char>(r.data[i]);
    }
    out.push_back(text);
  }
  return out;
}

}  // namespace recorded
