/*
 * Builds MIDI packet lists inside a buffer the caller owns. MIDIPacketListInit sets the count to
 * zero and returns the first slot. Each MIDIPacketListAdd then writes after the packet returned by
 * the previous call and refuses to write past listSize. Packets vary in length and are padded to 4
 * bytes, so MIDIPacketNext steps from a packet's start by its rounded size.
 */
#include "coremidi/CoreMIDI.h"

#include <cstring>

namespace {
constexpr size_t kHeader = offsetof(MIDIPacketList, packet);
constexpr size_t kPacketHeader = offsetof(MIDIPacket, data);
// Example: the data field sits at offset 10 under the 4-byte packing, so a 3-byte packet takes (10
// + 3 + 3) & ~3 = 16 bytes.
size_t packetSize(const MIDIPacket* p) {
  // Packets follow each other on 4-byte boundaries.
  return (kPacketHeader + p->length + 3) & ~size_t(3);
}
}  // namespace

extern "C" {

MIDIPacket* MIDIPacketListInit(MIDIPacketList* pktlist) {
  if (!pktlist) return nullptr;
  pktlist->numPackets = 0;
  return &pktlist->packet[0];
}

MIDIPacket* MIDIPacketNext(const MIDIPacket* pkt) {
  return reinterpret_cast<MIDIPacket*>(const_cast<char*>(reinterpret_cast<const char*>(pkt)) + packetSize(pkt));
}

MIDIPacket* MIDIPacketListAdd(MIDIPacketList* pktlist, UInt32 listSize, MIDIPacket* curPacket, MIDITimeStamp time,
                              UInt32 nData, const Byte* data) {
  if (!pktlist || !curPacket || (nData > 0 && !data) || nData > sizeof(curPacket->data)) return nullptr;
  char* base = reinterpret_cast<char*>(pktlist);
  char* at = reinterpret_cast<char*>(curPacket);
  // On an empty list, curPacket is itself the slot to fill, so the first add must pass the pointer
  // MIDIPacketListInit returned; later adds step past curPacket.
  if (pktlist->numPackets > 0) at = reinterpret_cast<char*>(MIDIPacketNext(curPacket));
  if (at < base + kHeader) return nullptr;
  size_t end = size_t(at - base) + kPacketHeader + nData;
  if (end > listSize) return nullptr;
  auto* p = reinterpret_cast<MIDIPacket*>(at);
  p->timeStamp = time;
  p->length = (UInt16)nData;
  if (nData) std::memcpy(p->data, data, nData);
  pktlist->numPackets++;
  return p;
}

}  // extern "C"
