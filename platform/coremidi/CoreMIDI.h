// MIDI packet lists, as a MIDI output callback receives them.
#pragma once

#include "corefoundation/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt64 MIDITimeStamp;

#pragma pack(push, 4)
typedef struct MIDIPacket {
  MIDITimeStamp timeStamp;
  UInt16 length;
  Byte data[256];
} MIDIPacket;

typedef struct MIDIPacketList {
  UInt32 numPackets;
  MIDIPacket packet[1];
} MIDIPacketList;
#pragma pack(pop)

// Empties the list; returns where the first packet goes.
MIDIPacket* MIDIPacketListInit(MIDIPacketList* pktlist);
// Appends a packet of `nData` bytes at `time` after `curPacket` (the result of
// the previous call, or of MIDIPacketListInit); null when the list of
// `listSize` bytes has no room or the packet would hold more than 256 bytes.
MIDIPacket* MIDIPacketListAdd(MIDIPacketList* pktlist, UInt32 listSize, MIDIPacket* curPacket, MIDITimeStamp time,
                              UInt32 nData, const Byte* data);
// The packet after `pkt` in a list.
MIDIPacket* MIDIPacketNext(const MIDIPacket* pkt);

#ifdef __cplusplus
}
#endif
