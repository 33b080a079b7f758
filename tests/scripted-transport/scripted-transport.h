// A stand-in for the library's transport, linked into tests in place of the
// base station: it records every command packet and answers each with a
// scripted reply or a fault, and can be pulled out, plugged in again and made
// to hang. Safe to drive from the communication thread while the test thread
// inspects it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace scripted {

using Packet = std::array<uint8_t, 64>;

struct SentPacket {
  Packet bytes;
  int64_t sentAtUs;  // monotonic time the send's submission started: its pacing stamp
};

// Answers one command packet: writes into the reply buffer (which still holds
// what the library left there) and returns what usb_receive returns.
using Responder = std::function<int(const Packet &command, uint8_t *reply)>;

// The codes the library's own transport gives for a device that is not
// there and for a transfer that the stop cancelled.
inline constexpr int kNoDevice = -4;
inline constexpr int kInterrupted = -10;

// Back to the start: device present, sends succeed, every slot a report of
// type 8 (answered, no layout), no hang, nothing recorded.
void reset();
// Plugs the base station in or pulls it out. Pulled out while the link holds
// it, the next transfer fails with kNoDevice and lets it go; plugged in, it
// wakes a wait for one to arrive, as a hotplug notice does.
void setDevicePresent(bool present);
// Pulls the base station out just after the n-th packet (counted from 1 over
// sent()) reached it: that exchange's receive finds it gone. backAtOnce: it
// is plugged in again, with its notice, the moment the link lets go of it.
void pullOutAfterSend(size_t n, bool backAtOnce = false);
// While set, a receive waits until it is cleared (then answers as usual) or
// the stop interrupts it (kInterrupted).
void setReceiveHang(bool hang);
void setSendResult(int result);
void setResponder(Responder responder);
// Called with each command packet as it is sent, before the send returns:
// a caller's write made while an exchange is under way.
void setOnSend(std::function<void(const Packet &command)> onSend);
// Called at each send before the packet reaches the device, with the number
// it will have in sent() (from 1): a submission that comes late, as when the
// thread is preempted between its pacing wait and the transfer.
void setBeforeSend(std::function<void(size_t packetNumber)> beforeSend);

// A responder that answers every slot with the same reply type.
Responder answerAll(uint8_t replyType);
// A responder that leaves the reply buffer as it is and fails the receive.
Responder failReceive(int result);

std::vector<SentPacket> sent();
// Exchanges whose receive reached a held device.
size_t exchanges();
int opens();
int closes();
// Attempts of the communication thread to open the device again.
int reopens();
// Whether a receive is waiting in a hang right now.
bool receiveHanging();
// Waits until at least n exchanges were made; false when the bound passed.
bool waitForExchanges(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10));

// The 16-bit address carried by command slot k of a packet.
int slotAddress(const Packet &packet, int k);
// Reply slot k of a reply packet.
uint8_t *replySlot(uint8_t *reply, int k);

}  // namespace scripted
