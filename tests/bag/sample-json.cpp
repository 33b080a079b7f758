// One builder, one function per type that lists its fields in the order of
// the bus's IDL.
#include "sample-json.h"

#include <cstdio>
#include <cstring>

namespace bagtest {

namespace {

// Turns a bus sample into the text of one JSON object. Each jsonOf chains calls on a temporary
// Json; the static type of a field picks the add overload and with it the JSON form, and raw
// appends the result, so the order of the calls is the order of the keys. Sequences have no
// overload: their arrays are put together in a loop and handed to raw as finished JSON. The chain
// ends with text(), which closes the object.
class Json {
 public:
  // std::to_string promotes the 8-bit value to int, so a speed of -10 comes out as the number -10
  // and not as a character.
  Json &add(const char *name, int8_t v) { return raw(name, std::to_string(v)); }
  Json &add(const char *name, uint8_t v) { return raw(name, std::to_string(v)); }
  Json &add(const char *name, int32_t v) { return raw(name, std::to_string(v)); }
  Json &add(const char *name, uint32_t v) { return raw(name, std::to_string(v)); }
  Json &add(const char *name, int64_t v) { return raw(name, jsonString(std::to_string(v))); }
  // The quotes are part of what the recording test relies on: it finds its own results by the text
  // "request_id":"70, which matches ids from 7000 on in this form but not as bare numbers.
  Json &add(const char *name, uint64_t v) { return raw(name, jsonString(std::to_string(v))); }
  // Without this overload a bool would be promoted to int and come out as 1 or 0 instead of true
  // or false.
  Json &add(const char *name, bool v) { return raw(name, v ? "true" : "false"); }
  // 17 significant digits bring back the same double when read again; 0.1 is written as
  // 0.10000000000000001. The longest such text, with sign, point and a three-digit exponent, is 24
  // characters, well within the buffer.
  Json &add(const char *name, double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return raw(name, text);
  }
  // A char array is text, and this template wins over the one for arrays below because it is the
  // more specialised. strnlen stops at N, so an array filled to its last byte, with no terminator,
  // is still read within its bounds.
  template <size_t N>
  Json &add(const char *name, const char (&s)[N]) {
    return raw(name, jsonString(std::string(s, strnlen(s, N))));
  }
  // Arrays of numbers, int8_t and uint8_t among them, become a JSON list: {0, 1, 0} gives [0,1,0].
  // The elements go out as bare numbers, without the quotes that a single 64-bit integer gets, so
  // this form suits narrower element types.
  template <class T, size_t N>
  Json &add(const char *name, const T (&a)[N]) {
    std::string list = "[";
    for (size_t i = 0; i < N; ++i) list += (i ? "," : "") + std::to_string(a[i]);
    return raw(name, list + "]");
  }
  // The value must already be valid JSON, since it is appended unescaped; the name is quoted here.
  Json &raw(const char *name, const std::string &value) {
    // text_ starts as the opening brace alone, so a size of 1 means that no field is written yet
    // and no comma is due.
    text_ += (text_.size() > 1 ? "," : "") + jsonString(name) + ":" + value;
    return *this;
  }
  // The brace is added to a copy, so text_ itself stays open.
  std::string text() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

}  // namespace

// Escapes what JSON forbids inside a string: quote, backslash and control characters. Other bytes,
// such as those of UTF-8 text, pass through unchanged. The comparison with 0x20 needs the cast to
// unsigned char, because where char is signed a byte of 0x80 or more would be negative and be
// taken for a control character.
std::string jsonString(const std::string &s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string jsonOf(const QuiboBusRobotState &s) {
  return Json()
      .add("address", s.address)
      .add("station", s.station)
      .add("stamp_sec", s.stamp_sec)
      .add("stamp_nanosec", s.stamp_nanosec)
      .add("report_kind", s.report_kind)
      .add("reports", s.reports)
      .add("replies_lost", s.replies_lost)
      .add("us_since_report", s.us_since_report)
      .add("link_quality", s.link_quality)
      .add("proximity", s.proximity)
      .add("proximity_ambient", s.proximity_ambient)
      .add("ground", s.ground)
      .add("ground_ambient", s.ground_ambient)
      .add("acc_x", s.acc_x)
      .add("acc_y", s.acc_y)
      .add("acc_z", s.acc_z)
      .add("vertical_angle", s.vertical_angle)
      .add("battery_adc", s.battery_adc)
      .add("battery_percent", s.battery_percent)
      .add("selector", s.selector)
      .add("tv_remote_command", s.tv_remote_command)
      .add("status", s.status)
      .add("odom_theta", s.odom_theta)
      .add("odom_x", s.odom_x)
      .add("odom_y", s.odom_y)
      .add("left_steps", s.left_steps)
      .add("right_steps", s.right_steps)
      .text();
}

// The recording test recognises its own commands by comparing this whole text with that of the
// samples its tap saw, so equal commands must give equal text, byte for byte.
std::string jsonOf(const QuiboBusRobotCommand &s) {
  return Json()
      .add("address", s.address)
      .add("left_speed", s.left_speed)
      .add("right_speed", s.right_speed)
      .add("red", s.red)
      .add("green", s.green)
      .add("blue", s.blue)
      .add("small_leds", s.small_leds)
      .add("flags", s.flags)
      .text();
}

std::string jsonOf(const QuiboBusDeliveryRequest &s) {
  return Json()
      .add("request_id", s.request_id)
      .add("address", s.address)
      .add("timeout_ms", s.timeout_ms)
      .add("left_speed", s.left_speed)
      .add("right_speed", s.right_speed)
      .add("red", s.red)
      .add("green", s.green)
      .add("blue", s.blue)
      .add("small_leds", s.small_leds)
      .add("flags", s.flags)
      .text();
}

std::string jsonOf(const QuiboBusDeliveryResult &s) {
  return Json()
      .add("request_id", s.request_id)
      .add("address", s.address)
      .add("station", s.station)
      .add("status", s.status)
      .add("latency_us", s.latency_us)
      .text();
}

// Robots and conflicts are sequences of varying length, read through _length and _buffer. With a
// length of 0 the loop does not run and the list comes out as [].
std::string jsonOf(const QuiboBusStation &s) {
  std::string robots = "[";
  for (uint32_t i = 0; i < s.robots._length; ++i) {
    robots += (i ? "," : "") + std::to_string(s.robots._buffer[i]);
  }
  std::string conflicts = "[";
  for (uint32_t i = 0; i < s.conflicts._length; ++i) {
    const QuiboBusRobotConflict &c = s.conflicts._buffer[i];
    // Each conflict is a complete object of its own, closed by text() before it joins the list.
    conflicts +=
        (i ? "," : "") +
        Json().add("address", c.address).add("station", c.station).add("yielded", c.yielded).text();
  }
  return Json()
      .add("name", s.name)
      .add("host", s.host)
      .add("base_station", s.base_station)
      .add("started_ns", s.started_ns)
      .add("serving", s.serving)
      .add("link_state", s.link_state)
      .add("command_timeout_ms", s.command_timeout_ms)
      .raw("robots", robots + "]")
      .raw("conflicts", conflicts + "]")
      .add("exchange_rate", s.exchange_rate)
      .add("exchanges", s.exchanges)
      .add("sends_failed", s.sends_failed)
      .add("receives_failed", s.receives_failed)
      .add("replies_lost", s.replies_lost)
      .add("reconnects", s.reconnects)
      .add("us_since_good_exchange", s.us_since_good_exchange)
      .add("us_since_start", s.us_since_start)
      .text();
}

std::string jsonOf(const QuiboBusRobotHold &s) {
  return Json().add("address", s.address).add("hold", s.hold).add("holder", s.holder).text();
}

// Nested like the conflicts of a station: one object per robot, joined by commas, then the list
// placed in the outer object by raw.
std::string jsonOf(const QuiboBusFleetSummary &s) {
  std::string robots = "[";
  for (uint32_t i = 0; i < s.robots._length; ++i) {
    const QuiboBusRobotSummary &r = s.robots._buffer[i];
    robots += (i ? "," : "") + Json()
                                   .add("address", r.address)
                                   .add("ms_since_report", r.ms_since_report)
                                   .add("link_quality", r.link_quality)
                                   .add("battery_percent", r.battery_percent)
                                   .add("alarms", r.alarms)
                                   .add("moving", r.moving)
                                   .add("reply_share", r.reply_share)
                                   .add("report_kinds", r.report_kinds)
                                   .add("odom_theta", r.odom_theta)
                                   .add("odom_x", r.odom_x)
                                   .add("odom_y", r.odom_y)
                                   .text();
  }
  return Json().add("station", s.station).raw("robots", robots + "]").text();
}

std::string jsonOf(const QuiboBusStationHolds &s) {
  std::string held = "[";
  for (uint32_t i = 0; i < s.held._length; ++i) {
    held += (i ? "," : "") + std::to_string(s.held._buffer[i]);
  }
  return Json().add("station", s.station).raw("held", held + "]").text();
}

}  // namespace bagtest
