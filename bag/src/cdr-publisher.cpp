// Recorded samples back into samples of their type, through Cyclone DDS's
// serializer (the normalize step checks every length and value first).
#include "cdr-publisher.h"

#include <dds/ddsi/ddsi_cdrstream.h>

#include <cstdlib>

namespace bag {

namespace {

// Turns recorded CDR samples back into structs and writes them to the bus. CdrPublisher::create
// has to succeed first: it builds a descriptor from the topic's type information and a DDS topic
// from that descriptor. newWriter then makes writers on this topic, and publish passes each sample
// through readSample to dds_write. Calls of publish share scratch_, so one publisher must not be
// used by two threads at once.
constexpr size_t kEncapsulationBytes = 4;

}  // namespace

bool readSample(const dds_topic_descriptor_t &descriptor, std::span<const uint8_t> cdr,
                void *sample, std::vector<char> &scratch) {
  // The stream functions below take 32-bit sizes, hence the upper limit; a header with nothing
  // behind it is refused too.
  if (cdr.size() <= kEncapsulationBytes || cdr.size() > UINT32_MAX || cdr[0] != 0) return false;
  // XCDR1 (0x0000 big-endian, 0x0001 little-endian) or plain XCDR2 (0x0006,
  // 0x0007), as final types are written.
  const uint8_t kind = cdr[1];
  if (kind != 0x00 && kind != 0x01 && kind != 0x06 && kind != 0x07) return false;
  const uint32_t version = kind < 0x06 ? 1 : 2;
  const bool bigEndian = (kind & 1) == 0;
  // A copy, because normalizing swaps bytes in place and cdr is read-only.
  scratch.assign(cdr.begin() + kEncapsulationBytes, cdr.end());
  uint32_t used = 0;
  const bool swap = bigEndian != (DDSRT_ENDIAN == DDSRT_BIG_ENDIAN);
  if (!dds_stream_normalize_data(scratch.data(), &used, static_cast<uint32_t>(scratch.size()), swap,
                                 version, descriptor.m_ops)) {
    return false;
  }
  dds_istream_t in{};
  in.m_buffer = reinterpret_cast<const unsigned char *>(scratch.data());
  in.m_size = static_cast<uint32_t>(scratch.size());
  in.m_xcdr_version = version;
  // Has to follow the normalize step: this read relies on lengths already checked and on native
  // byte order.
  dds_stream_read(&in, static_cast<char *>(sample), descriptor.m_ops);
  return true;
}

std::unique_ptr<CdrPublisher> CdrPublisher::create(dds_entity_t participant, QuiboTopic topic,
                                                   std::string &error) {
  std::unique_ptr<CdrPublisher> p(new CdrPublisher);
  p->topic_ = topic;
  p->participant_ = participant;
  const dds_entity_t known = quibobus_create_topic(participant, topic);
  dds_typeinfo_t *info = nullptr;
  // Each step runs only if the one before succeeded, so rc ends as the first failure's code.
  dds_return_t rc = known < 0 ? known : dds_get_typeinfo(known, &info);
  if (rc >= 0) {
    rc = dds_create_topic_descriptor(DDS_FIND_SCOPE_LOCAL_DOMAIN, participant, info, 0,
                                     &p->descriptor_);
    dds_free_typeinfo(info);
  }
  if (rc >= 0) {
    p->ddsTopic_ =
        dds_create_topic(participant, p->descriptor_, quibobus_topic_name(topic), nullptr, nullptr);
    rc = p->ddsTopic_ < 0 ? p->ddsTopic_ : 0;
  }
  if (rc < 0) {
    error = std::string("cannot describe the type of ") + quibobus_topic_name(topic) + ": " +
            dds_strretcode(rc);
    // Destroying p here also frees a descriptor that was already made.
    return nullptr;
  }
  return p;
}

CdrPublisher::~CdrPublisher() {
  if (descriptor_) dds_delete_topic_descriptor(descriptor_);
}

dds_entity_t CdrPublisher::newWriter() {
  dds_qos_t *qos = quibobus_create_qos(topic_, 1);
  const dds_entity_t writer = dds_create_writer(participant_, ddsTopic_, qos, nullptr);
  dds_delete_qos(qos);
  return writer;
}

bool CdrPublisher::publish(dds_entity_t writer, std::span<const uint8_t> cdr) {
  // Zeroed, since the read may take a pointer that is not null for memory it can reuse.
  void *sample = std::calloc(1, descriptor_->m_size);
  if (!sample) return false;
  const bool read = readSample(*descriptor_, cdr, sample, scratch_);
  const bool written = read && dds_write(writer, sample) == DDS_RETCODE_OK;
  // Frees the strings and sequences the read allocated inside the sample, while std::free below
  // releases only the struct itself.
  if (read) dds_stream_free_sample(sample, descriptor_->m_ops);
  std::free(sample);
  return written;
}

}  // namespace bag
