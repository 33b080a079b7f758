-- Wireshark dissector for the packets of quibolink's radio base station (USB
-- 1915:0101): the command packet of each exchange, slot by slot (robot
-- address, wheel speeds, LEDs, flags), and its reply packet, slot by slot
-- (report kind and sensor fields), as docs/protocol.md describes them.
--
-- Install: copy this file into Wireshark's personal Lua plugin folder
-- (`tshark -G folders` names it: ~/.local/lib/wireshark/plugins on Linux), or
-- load it for one run: tshark -r run.pcap -X lua_script:quibolink.lua
-- It decodes the bulk transfers of a device that the capture shows as
-- 1915:0101 (a recording of the library says so in its first records; in a
-- capture of your own, plug the base station in while capturing, or use
-- Decode As... USB product 0x19150101). Filter fields: quibolink.address,
-- quibolink.slot, quibolink.report, quibolink.proximity, ... (docs/recording.md).

local quibolink = Proto("quibolink", "quibolink base station")

-- The report fields: reply type, offset in the reply slot, encoding, and the
-- library's robot-table field (with the sensor number), exactly as the
-- "Report fields" table of docs/protocol.md and the decoder's list
-- (lib/packets/reply-fields.h) have them; a test holds the three together.
local REPLY_FIELDS = {
  {3, 1, "int16", "proxValue[0]"},
  {3, 3, "int16", "proxValue[1]"},
  {3, 5, "int16", "proxValue[2]"},
  {3, 7, "int16", "proxValue[3]"},
  {3, 9, "int16", "proxValue[5]"},
  {3, 11, "int16", "proxValue[6]"},
  {3, 13, "int16", "proxValue[7]"},
  {3, 15, "byte", "flagsRX"},
  {4, 1, "int16", "proxValue[4]"},
  {4, 3, "int16", "groundValue[0]"},
  {4, 5, "int16", "groundValue[1]"},
  {4, 7, "int16", "groundValue[2]"},
  {4, 9, "int16", "groundValue[3]"},
  {4, 11, "int16", "accX"},
  {4, 13, "int16", "accY"},
  {4, 15, "byte", "tvRemote"},
  {5, 1, "int16", "proxAmbientValue[0]"},
  {5, 3, "int16", "proxAmbientValue[1]"},
  {5, 5, "int16", "proxAmbientValue[2]"},
  {5, 7, "int16", "proxAmbientValue[3]"},
  {5, 9, "int16", "proxAmbientValue[5]"},
  {5, 11, "int16", "proxAmbientValue[6]"},
  {5, 13, "int16", "proxAmbientValue[7]"},
  {5, 15, "byte", "selector"},
  {6, 1, "int16", "proxAmbientValue[4]"},
  {6, 3, "int16", "groundAmbientValue[0]"},
  {6, 5, "int16", "groundAmbientValue[1]"},
  {6, 7, "int16", "groundAmbientValue[2]"},
  {6, 9, "int16", "groundAmbientValue[3]"},
  {6, 11, "int16", "accZ"},
  {6, 13, "int16", "batteryAdc"},
  {7, 1, "int32", "leftMotSteps"},
  {7, 5, "int32", "rightMotSteps"},
  {7, 9, "int16/10", "robTheta"},
  {7, 11, "int16", "robXPos"},
  {7, 13, "int16", "robYPos"},
}

local PACKET_BYTES = 64
local LEAD_BYTE = 0x27
local COMMAND_SLOT_BYTES = 15
local REPLY_SLOT_BYTES = 16
local SLOTS = 4

local REPORT_KINDS = {
  [0] = "no report (lost reply)",
  [1] = "no report (lost reply)",
  [2] = "no report (lost reply)",
  [3] = "proximity",
  [4] = "ground",
  [5] = "ambient proximity",
  [6] = "ambient ground",
  [7] = "odometry",
}

local function report_kind(t)
  return REPORT_KINDS[t] or "answer without a known layout"
end

local kinds_for_field = {}
for t = 0, 255 do kinds_for_field[t] = report_kind(t) end

local pf = {
  slot = ProtoField.uint8("quibolink.slot", "Slot"),
  address = ProtoField.uint16("quibolink.address", "Robot address"),
  lead = ProtoField.uint8("quibolink.lead", "Lead byte", base.HEX),
  red = ProtoField.uint8("quibolink.red", "Red LED"),
  blue = ProtoField.uint8("quibolink.blue", "Blue LED"),
  green = ProtoField.uint8("quibolink.green", "Green LED"),
  flags1 = ProtoField.uint8("quibolink.flags1", "First flags", base.HEX),
  back_ir = ProtoField.bool("quibolink.flags1.back_ir", "Back IR emitter", 8, nil, 0x01),
  front_irs = ProtoField.bool("quibolink.flags1.front_irs", "Front IR emitters", 8, nil, 0x02),
  tv_remote_on = ProtoField.bool("quibolink.flags1.tv_remote", "TV-remote receiver", 8, nil, 0x04),
  sleep = ProtoField.bool("quibolink.flags1.sleep", "Sleep", 8, nil, 0x08),
  calibrate_sensors = ProtoField.bool("quibolink.flags1.calibrate_sensors",
                                      "Sensor calibration request", 8, nil, 0x10),
  obstacle_avoidance = ProtoField.bool("quibolink.flags1.obstacle_avoidance",
                                       "Obstacle avoidance", 8, nil, 0x40),
  cliff_avoidance = ProtoField.bool("quibolink.flags1.cliff_avoidance", "Cliff avoidance", 8,
                                    nil, 0x80),
  right_speed = ProtoField.int8("quibolink.right_speed", "Right wheel speed"),
  left_speed = ProtoField.int8("quibolink.left_speed", "Left wheel speed"),
  small_leds = ProtoField.uint8("quibolink.small_leds", "Small LEDs", base.HEX),
  flags2 = ProtoField.uint8("quibolink.flags2", "Second flags", base.HEX),
  calibrate_odometry = ProtoField.bool("quibolink.flags2.calibrate_odometry",
                                       "Odometry calibration request", 8, nil, 0x01),
  sleeping = ProtoField.bool("quibolink.sleeping", "Sleeping form"),
  report = ProtoField.uint8("quibolink.report", "Report", base.DEC, kinds_for_field),
  proximity = ProtoField.int16("quibolink.proximity", "Proximity"),
  proximity_ambient = ProtoField.int16("quibolink.proximity_ambient", "Ambient proximity"),
  ground = ProtoField.int16("quibolink.ground", "Ground"),
  ground_ambient = ProtoField.int16("quibolink.ground_ambient", "Ambient ground"),
  acc_x = ProtoField.int16("quibolink.acc_x", "Accelerometer X"),
  acc_y = ProtoField.int16("quibolink.acc_y", "Accelerometer Y"),
  acc_z = ProtoField.int16("quibolink.acc_z", "Accelerometer Z"),
  battery_adc = ProtoField.int16("quibolink.battery_adc", "Battery (ADC)"),
  status = ProtoField.uint8("quibolink.status", "Status", base.HEX),
  charging = ProtoField.bool("quibolink.status.charging", "Charging", 8, nil, 0x01),
  button = ProtoField.bool("quibolink.status.button", "Button pressed", 8, nil, 0x02),
  charged = ProtoField.bool("quibolink.status.charged", "Charged", 8, nil, 0x04),
  tv_remote = ProtoField.uint8("quibolink.tv_remote", "TV-remote code"),
  selector = ProtoField.uint8("quibolink.selector", "Selector"),
  left_steps = ProtoField.int32("quibolink.left_steps", "Left motor steps"),
  right_steps = ProtoField.int32("quibolink.right_steps", "Right motor steps"),
  theta = ProtoField.int16("quibolink.theta", "Odometry theta (degrees)"),
  x = ProtoField.int16("quibolink.x", "Odometry x (mm)"),
  y = ProtoField.int16("quibolink.y", "Odometry y (mm)"),
}

-- The library's table field of each report field, as a filter field.
local FIELD_OF = {
  proxValue = "proximity",
  proxAmbientValue = "proximity_ambient",
  groundValue = "ground",
  groundAmbientValue = "ground_ambient",
  accX = "acc_x",
  accY = "acc_y",
  accZ = "acc_z",
  batteryAdc = "battery_adc",
  flagsRX = "status",
  tvRemote = "tv_remote",
  selector = "selector",
  robTheta = "theta",
  robXPos = "x",
  robYPos = "y",
  leftMotSteps = "left_steps",
  rightMotSteps = "right_steps",
}

-- The sensor fields' names, for their items' text with the sensor number.
local LABELS = {
  [pf.proximity] = "Proximity",
  [pf.proximity_ambient] = "Ambient proximity",
  [pf.ground] = "Ground",
  [pf.ground_ambient] = "Ambient ground",
}

local field_list = {}
for _, f in pairs(pf) do field_list[#field_list + 1] = f end
quibolink.fields = field_list

local endpoint_direction = Field.new("usb.endpoint_address.direction")

-- A reply slot belongs to the robot of the same slot of the exchange's
-- command packet: the command packet last seen, for each reply packet.
local last_addresses = nil
local reply_addresses = {}

function quibolink.init()
  last_addresses = nil
  reply_addresses = {}
end

-- Bit 7 set: forward (or stopped); bits 6..0: the magnitude.
local function wheel_speed(b)
  if b >= 0x80 then return b - 0x80 end
  return -b
end

local function sleeping_form(slot)
  if bit.band(slot(3, 1):uint(), 0x08) == 0 then return false end
  for i = 0, 12 do
    if i ~= 3 and slot(i, 1):uint() ~= 0 then return false end
  end
  return true
end

local function command_slot(tree, tvb, k)
  local slot = tvb(1 + COMMAND_SLOT_BYTES * k, COMMAND_SLOT_BYTES)
  local address = slot(13, 2):uint()
  local left = wheel_speed(slot(5, 1):uint())
  local right = wheel_speed(slot(4, 1):uint())
  local t = tree:add(quibolink, slot, string.format("Command slot %d: robot %d", k, address))
  t:add(pf.slot, k):set_generated()
  t:add(pf.address, slot(13, 2))
  local asleep = sleeping_form(slot)
  t:add(pf.sleeping, asleep):set_generated()
  t:add(pf.red, slot(0, 1))
  t:add(pf.blue, slot(1, 1))
  t:add(pf.green, slot(2, 1))
  local f1 = t:add(pf.flags1, slot(3, 1))
  for _, bitfield in ipairs({pf.back_ir, pf.front_irs, pf.tv_remote_on, pf.sleep,
                             pf.calibrate_sensors, pf.obstacle_avoidance, pf.cliff_avoidance}) do
    f1:add(bitfield, slot(3, 1))
  end
  t:add(pf.right_speed, slot(4, 1), right)
  t:add(pf.left_speed, slot(5, 1), left)
  t:add(pf.small_leds, slot(6, 1))
  local f2 = t:add(pf.flags2, slot(7, 1))
  f2:add(pf.calibrate_odometry, slot(7, 1))
  if asleep then
    t:append_text(", sleeping")
    return string.format("%d asleep", address)
  end
  t:append_text(string.format(", wheels %d %d", left, right))
  return string.format("%d (%d,%d)", address, left, right)
end

local function value_of(range, encoding)
  if encoding == "int32" then return range:le_int() end
  if encoding == "byte" then return range:uint() end
  local v = range:le_int()
  if encoding == "int16/10" then
    -- divided by 10, truncated toward zero, as the library stores it
    if v >= 0 then return math.floor(v / 10) end
    return -math.floor(-v / 10)
  end
  return v
end

local function reply_slot(tree, tvb, k, addresses)
  local slot = tvb(REPLY_SLOT_BYTES * k, REPLY_SLOT_BYTES)
  local kind = slot(0, 1):uint()
  local t = tree:add(quibolink, slot, string.format("Reply slot %d", k))
  t:add(pf.slot, k):set_generated()
  local who = "?"
  if addresses then
    who = tostring(addresses[k + 1])
    t:add(pf.address, addresses[k + 1]):set_generated()
    t:append_text(string.format(": robot %s", who))
  end
  t:add(pf.report, slot(0, 1))
  t:append_text(", " .. report_kind(kind))
  for _, row in ipairs(REPLY_FIELDS) do
    local type, offset, encoding, name = row[1], row[2], row[3], row[4]
    if type == kind then
      local table_field, sensor = name:match("^(%w+)%[(%d)%]$")
      table_field = table_field or name
      local field = pf[FIELD_OF[table_field]]
      local width = (encoding == "int32" and 4) or (encoding == "byte" and 1) or 2
      local range = slot(offset, width)
      local value = value_of(range, encoding)
      local item = t:add(field, range, value)
      if sensor then item:set_text(string.format("%s %s: %d", LABELS[field], sensor, value)) end
      if table_field == "flagsRX" then
        item:add(pf.charging, range)
        item:add(pf.button, range)
        item:add(pf.charged, range)
      end
    end
  end
  if kind < 3 then return who .. " lost" end
  return who .. " " .. report_kind(kind)
end

function quibolink.dissector(tvb, pinfo, tree)
  local length = tvb:len()
  if length == 0 then return 0 end
  local direction = endpoint_direction()
  local incoming = direction and direction.value == 1
  pinfo.cols.protocol = "QUIBOLINK"
  local root = tree:add(quibolink, tvb(), incoming and "quibolink reply packet"
                                         or "quibolink command packet")
  local parts = {}
  if not incoming then
    if length < 1 + COMMAND_SLOT_BYTES * SLOTS then
      root:add_expert_info(PI_MALFORMED, PI_ERROR, "command packet shorter than 61 bytes")
      return length
    end
    root:add(pf.lead, tvb(0, 1))
    local addresses = {}
    for k = 0, SLOTS - 1 do
      parts[#parts + 1] = command_slot(root, tvb, k)
      addresses[k + 1] = tvb(1 + COMMAND_SLOT_BYTES * k + 13, 2):uint()
    end
    if not pinfo.visited then last_addresses = addresses end
    pinfo.cols.info = "Command " .. table.concat(parts, " ")
  else
    if not pinfo.visited then reply_addresses[pinfo.number] = last_addresses end
    local addresses = reply_addresses[pinfo.number]
    for k = 0, SLOTS - 1 do
      if REPLY_SLOT_BYTES * (k + 1) <= length then
        parts[#parts + 1] = reply_slot(root, tvb, k, addresses)
      end
    end
    if length < PACKET_BYTES then
      root:add_expert_info(PI_MALFORMED, PI_WARN, "reply packet shorter than 64 bytes")
    end
    pinfo.cols.info = "Reply " .. table.concat(parts, ", ")
  end
  return length
end

-- The bulk transfers of the base station, known by its vendor and product.
DissectorTable.get("usb.product"):add(0x19150101, quibolink)
