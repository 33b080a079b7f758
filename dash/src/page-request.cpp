// Parsing the page's messages with nlohmann::json, without exceptions: every
// field's type is checked before it is read.
#include "page-request.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace dash {

namespace {

// Shared by the single address and the items of a list. The 65535 is plain text here and has to
// follow kMaxAddress.
constexpr const char *kAddressError = "address: a robot address, 1..65535";

// A robot address, read as the widest integer first: a huge number must not
// wrap into range.
bool addressOf(const nlohmann::json &field, int &address) {
  // True for signed and unsigned integers alike; 101.0 and "101" are refused.
  if (!field.is_number_integer()) return false;
  // An unsigned value above kMaxAddress becomes -1 before any narrowing, and the range check then
  // refuses it. Without this, 4294967397 (2^32 + 101) cast straight to int would come out as robot
  // 101.
  const auto wide = field.is_number_unsigned()
                        ? (field.get<uint64_t>() > static_cast<uint64_t>(kMaxAddress)
                               ? int64_t{-1}
                               : static_cast<int64_t>(field.get<uint64_t>()))
                        : field.get<int64_t>();
  if (wide < 1 || wide > kMaxAddress) return false;
  address = static_cast<int>(wide);
  return true;
}

// A missing field and a bad one give the same error, and address is left alone in both cases. The
// test against end() has to come first, since the iterator is dereferenced after it.
bool readAddress(const nlohmann::json &message, int &address, std::string &error) {
  const auto field = message.find("address");
  if (field == message.end() || !addressOf(*field, address)) {
    error = kAddressError;
    return false;
  }
  return true;
}

// "address" (a robot or null) or "addresses" (a list of robots, no repeats).
bool readWatched(const nlohmann::json &message, std::vector<int> &addresses, std::string &error) {
  addresses.clear();
  // When a message has both fields, "addresses" wins and "address" is not looked at.
  const auto list = message.find("addresses");
  if (list == message.end()) {
    const auto field = message.find("address");
    // An explicit null succeeds with an empty list, which means no plots. A message with neither
    // field is an error instead.
    if (field != message.end() && field->is_null()) return true;
    int address = 0;
    if (!readAddress(message, address, error)) return false;
    addresses.push_back(address);
    return true;
  }
  // The size is checked before the items, which also keeps the linear search for repeats below
  // short. An empty list passes and means the same as a null address.
  if (!list->is_array() || list->size() > kMaxWatched) {
    error = "addresses: a list of at most " + std::to_string(kMaxWatched) + " robot addresses";
    return false;
  }
  for (const nlohmann::json &item : *list) {
    int address = 0;
    if (!addressOf(item, address)) {
      error = kAddressError;
      return false;
    }
    // For [101,102,101] the third item is found and the message refused; addresses then still
    // holds 101 and 102, so the list counts only when true is returned.
    if (std::find(addresses.begin(), addresses.end(), address) != addresses.end()) {
      error = "addresses: robot " + std::to_string(address) + " twice";
      return false;
    }
    addresses.push_back(address);
  }
  return true;
}

}  // namespace

// Checks run from the outside in: size, JSON, object, type, then the fields of that type. The
// request may be partly filled when this returns false, so it is to be used only after true.
bool parsePageRequest(std::string_view text, PageRequest &request, std::string &error) {
  if (text.size() > kMaxPageMessageBytes) {
    error = "message longer than " + std::to_string(kMaxPageMessageBytes) + " bytes";
    return false;
  }
  // Without exceptions a syntax error comes back as a discarded value, which has to be tested
  // before anything is looked up in it.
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
  // Clears what an earlier message may have left in a reused request. The flag on is not reset, so
  // it has a meaning only with kMap.
  request.address = 0;
  request.addresses.clear();
  if (name == "watch") {
    request.kind = PageRequest::Kind::kWatch;
    return readWatched(message, request.addresses, error);
  }
  if (name == "stop" || name == "release") {
    request.kind = name == "stop" ? PageRequest::Kind::kStop : PageRequest::Kind::kRelease;
    return readAddress(message, request.address, error);
  }
  if (name == "stop-all" || name == "release-all") {
    request.kind =
        name == "stop-all" ? PageRequest::Kind::kStopAll : PageRequest::Kind::kReleaseAll;
    return true;
  }
  if (name == "map") {
    request.kind = PageRequest::Kind::kMap;
    const auto on = message.find("on");
    if (on == message.end() || !on->is_boolean()) {
      error = "on: true or false";
      return false;
    }
    request.on = on->get<bool>();
    return true;
  }
  // Echo no more than a short, printable part of what came.
  std::string shown;
  for (const char c : name.substr(0, 32)) shown += (c >= ' ' && c < 127) ? c : '?';
  error = "type: unknown '" + shown + "'";
  return false;
}

}  // namespace dash
