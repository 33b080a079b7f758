// Parsing the page's messages with nlohmann::json, without exceptions: every
// field's type is checked before it is read.
#include "page-request.h"

#include <nlohmann/json.hpp>

namespace dash {

namespace {

bool readAddress(const nlohmann::json &message, bool noneAllowed, int &address,
                 std::string &error) {
  const auto field = message.find("address");
  if (field != message.end() && field->is_null() && noneAllowed) {
    address = 0;
    return true;
  }
  if (field == message.end() || !field->is_number_integer()) {
    error = "address: a robot address, 1..65535";
    return false;
  }
  // Read as the widest integer first: a huge number must not wrap into range.
  const auto wide = field->is_number_unsigned()
                        ? (field->get<uint64_t>() > static_cast<uint64_t>(kMaxAddress)
                               ? int64_t{-1}
                               : static_cast<int64_t>(field->get<uint64_t>()))
                        : field->get<int64_t>();
  if (wide < 1 || wide > kMaxAddress) {
    error = "address: a robot address, 1..65535";
    return false;
  }
  address = static_cast<int>(wide);
  return true;
}

}  // namespace

bool parsePageRequest(std::string_view text, PageRequest &request, std::string &error) {
  if (text.size() > kMaxPageMessageBytes) {
    error = "message longer than " + std::to_string(kMaxPageMessageBytes) + " bytes";
    return false;
  }
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) {
    error = "not JSON";
    return false;
  }
  if (!message.is_object()) {
    error = "not a JSON object";
    return false;
  }
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string()) {
    error = "type: missing";
    return false;
  }
  const std::string &name = type->get_ref<const std::string &>();
  if (name == "watch") {
    request.kind = PageRequest::Kind::kWatch;
    return readAddress(message, true, request.address, error);
  }
  if (name == "stop") {
    request.kind = PageRequest::Kind::kStop;
    return readAddress(message, false, request.address, error);
  }
  if (name == "stop-all") {
    request.kind = PageRequest::Kind::kStopAll;
    request.address = 0;
    return true;
  }
  // Echo no more than a short, printable part of what came.
  std::string shown;
  for (const char c : name.substr(0, 32)) shown += (c >= ' ' && c < 127) ? c : '?';
  error = "type: unknown '" + shown + "'";
  return false;
}

}  // namespace dash
