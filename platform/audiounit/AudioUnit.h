// The AudioUnit (version 2) interface: types, selectors, properties, records,
// the calls a host makes on a unit, and parameter events to listeners.
#pragma once

#include "audiounit/Components.h"
#include "coremidi/CoreMIDI.h"

#ifdef __cplusplus
extern "C" {
#endif

// AudioUnit is a component instance handle, so every call below takes an instance opened with
// OpenAComponent and reaches the unit through its component's entry with one of the selectors
// below.
typedef ComponentInstance AudioUnit;
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;
// A bit set of kAudioUnitRenderAction_* values; render calls and render callbacks read and update
// it through a pointer.
typedef UInt32 AudioUnitRenderActionFlags;
typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;
typedef UInt32 AudioUnitParameterUnit;
typedef UInt32 AudioUnitParameterOptions;
// Holds kParameterEvent_Immediate or kParameterEvent_Ramped and so picks which member of
// AudioUnitParameterEvent::eventValues is valid.
typedef UInt32 AUParameterEventType;

// ---- component types
#define kAudioUnitType_Effect KZ_FOURCC('a', 'u', 'f', 'x')
#define kAudioUnitType_MusicEffect KZ_FOURCC('a', 'u', 'm', 'f')
#define kAudioUnitType_MusicDevice KZ_FOURCC('a', 'u', 'm', 'u')
// KZRegisterComponentBundle builds a view's description from these same four characters plus the
// unit's subtype and manufacturer, so a search with this type and those two codes finds the unit's
// view.
#define kAudioUnitCarbonViewComponentType KZ_FOURCC('a', 'u', 'v', 'w')
// Not a component type but a value for AudioStreamBasicDescription::mFormatID.
#define kAudioFormatLinearPCM KZ_FOURCC('l', 'p', 'c', 'm')

// ---- selectors
enum {
  // Each selector is the `what` value of ComponentParameters, and params then points at the
  // matching *Args record further down, e.g. kAudioUnitRenderSelect with AudioUnitRenderArgs.
  kAudioUnitInitializeSelect = 1,
  kAudioUnitUninitializeSelect = 2,
  kAudioUnitGetPropertyInfoSelect = 3,
  kAudioUnitGetPropertySelect = 4,
  kAudioUnitSetPropertySelect = 5,
  kAudioUnitGetParameterSelect = 6,
  kAudioUnitSetParameterSelect = 7,
  kAudioUnitResetSelect = 9,
  kAudioUnitAddPropertyListenerSelect = 10,
  kAudioUnitRemovePropertyListenerSelect = 11,
  kAudioUnitRenderSelect = 14,
  kAudioUnitAddRenderNotifySelect = 15,
  kAudioUnitRemoveRenderNotifySelect = 16,
  kAudioUnitScheduleParametersSelect = 17,
  kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,
  // Music device selectors start at 257 and the view selector at 769; the view selector is sent to
  // a view component instance, not to the unit it edits.
  kMusicDeviceMIDIEventSelect = 257,
  kMusicDeviceSysExSelect = 258,
  kMusicDevicePrepareInstrumentSelect = 259,
  kMusicDeviceReleaseInstrumentSelect = 260,
  kMusicDeviceStartNoteSelect = 261,
  kMusicDeviceStopNoteSelect = 262,
  kAudioUnitCarbonViewCreateSelect = 769,
};

// ---- scopes
enum {
  // The scope chooses which side of the unit a property or parameter refers to; the element then
  // picks a bus within that scope.
  kAudioUnitScope_Global = 0,
  kAudioUnitScope_Input = 1,
  kAudioUnitScope_Output = 2,
};

// ---- properties
enum {
  // Each ID is passed as inID to the property calls and fixes the data layout: SampleRate is a
  // Float64, StreamFormat an AudioStreamBasicDescription, MakeConnection an AudioUnitConnection,
  // SetRenderCallback an AURenderCallbackStruct, HostCallbacks a HostCallbackInfo.
  kAudioUnitProperty_ClassInfo = 0,
  kAudioUnitProperty_MakeConnection = 1,
  kAudioUnitProperty_SampleRate = 2,
  kAudioUnitProperty_ParameterList = 3,
  kAudioUnitProperty_ParameterInfo = 4,
  // For FastDispatch the element names a selector such as kAudioUnitRenderSelect, and the data
  // returned is the matching fast-dispatch procedure pointer declared below.
  kAudioUnitProperty_FastDispatch = 5,
  kAudioUnitProperty_StreamFormat = 8,
  kAudioUnitProperty_ElementCount = 11,
  kAudioUnitProperty_Latency = 12,
  kAudioUnitProperty_SupportedNumChannels = 13,
  kAudioUnitProperty_MaximumFramesPerSlice = 14,
  kAudioUnitProperty_ParameterValueStrings = 16,
  kAudioUnitProperty_GetUIComponentList = 18,
  kAudioUnitProperty_TailTime = 20,
  kAudioUnitProperty_BypassEffect = 21,
  kAudioUnitProperty_LastRenderError = 22,
  kAudioUnitProperty_SetRenderCallback = 23,
  kAudioUnitProperty_FactoryPresets = 24,
  kAudioUnitProperty_HostCallbacks = 27,
  kAudioUnitProperty_CurrentPreset = 28,
  kAudioUnitProperty_CocoaUI = 31,
  // The record properties StringFromValue, IDName and ValueFromString are read with
  // AudioUnitGetProperty on a record whose in* fields the caller fills first; the unit writes the
  // out* field into that same record.
  kAudioUnitProperty_ParameterStringFromValue = 33,
  kAudioUnitProperty_ParameterIDName = 34,
  kAudioUnitProperty_PresentPreset = 36,
  kAudioUnitProperty_ParameterValueFromString = 38,
  kAudioUnitProperty_AUHostIdentifier = 46,
  kAudioUnitProperty_MIDIOutputCallbackInfo = 47,
  kAudioUnitProperty_MIDIOutputCallback = 48,
  kMusicDeviceProperty_InstrumentCount = 1000,
};

// ---- result codes
enum {
  // Failures come back as these negative ComponentResult values; zero (noErr) is success.
  kAudioUnitErr_InvalidProperty = -10879,
  kAudioUnitErr_InvalidParameter = -10878,
  kAudioUnitErr_InvalidElement = -10877,
  kAudioUnitErr_NoConnection = -10876,
  kAudioUnitErr_FailedInitialization = -10875,
  kAudioUnitErr_TooManyFramesToProcess = -10874,
  kAudioUnitErr_FormatNotSupported = -10868,
  kAudioUnitErr_Uninitialized = -10867,
  kAudioUnitErr_InvalidScope = -10866,
  kAudioUnitErr_CannotDoInCurrentContext = -10863,
  kAudioUnitErr_InvalidPropertyValue = -10851,
  kAudioUnitErr_Initialized = -10849,
  kAudioUnitErr_InvalidParameterValue = -66743,
};

// ---- render action flags
enum {
  // Bits OR'd into *ioActionFlags: a render notify callback sees PreRender on its call before the
  // unit renders and PostRender on the call after, and OutputIsSilence marks output whose samples
  // are all zero.
  kAudioUnitRenderAction_PreRender = (1 << 2),
  kAudioUnitRenderAction_PostRender = (1 << 3),
  kAudioUnitRenderAction_OutputIsSilence = (1 << 4),
};

// ---- stream formats
enum {
  // Bits of mFormatFlags; IsFloat and IsSignedInteger give the sample type, and with
  // IsNonInterleaved each channel sits in its own AudioBuffer of the list.
  kAudioFormatFlagIsFloat = (1 << 0),
  kAudioFormatFlagIsBigEndian = (1 << 1),
  kAudioFormatFlagIsSignedInteger = (1 << 2),
  kAudioFormatFlagIsPacked = (1 << 3),
  kAudioFormatFlagIsAlignedHigh = (1 << 4),
  kAudioFormatFlagIsNonInterleaved = (1 << 5),
  kAudioFormatFlagIsNonMixable = (1 << 6),
};

// Describes one bus's format. For packed interleaved linear PCM, mBytesPerFrame is
// mChannelsPerFrame * mBitsPerChannel / 8 and one frame makes a packet: stereo 32-bit float gives
// 8 bytes; non-interleaved, the byte counts cover one channel, so the same format has
// mBytesPerFrame 4.
typedef struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  AudioFormatID mFormatID;
  AudioFormatFlags mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
} AudioStreamBasicDescription;

// ---- buffers
typedef struct AudioBuffer {
  // mDataByteSize counts the bytes at mData; 512 frames of one 32-bit float channel take 2048.
  UInt32 mNumberChannels;
  UInt32 mDataByteSize;
  void* mData;
} AudioBuffer;

// Declared with one AudioBuffer but carries mNumberBuffers of them, so a list must be allocated
// with KZ_AUDIO_BUFFER_LIST_SIZE rather than sizeof; on a 64-bit target the buffers start at
// offset 8 and take 16 bytes each, so two buffers need 40 bytes.
typedef struct AudioBufferList {
  UInt32 mNumberBuffers;
  AudioBuffer mBuffers[1];  // mNumberBuffers entries
} AudioBufferList;

// Size in bytes of a buffer list with n buffers.
#define KZ_AUDIO_BUFFER_LIST_SIZE(n) (offsetof(AudioBufferList, mBuffers) + (size_t)(n) * sizeof(AudioBuffer))

// ---- time stamps
typedef struct SMPTETime {
  // A SMPTE position; it carries a value only when the enclosing time stamp has
  // kAudioTimeStampSMPTETimeValid set.
  SInt16 mSubframes;
  SInt16 mSubframeDivisor;
  UInt32 mCounter;
  UInt32 mType;
  UInt32 mFlags;
  SInt16 mHours;
  SInt16 mMinutes;
  SInt16 mSeconds;
  SInt16 mFrames;
} SMPTETime;

enum {
  kAudioTimeStampSampleTimeValid = (1 << 0),
  kAudioTimeStampHostTimeValid = (1 << 1),
  kAudioTimeStampRateScalarValid = (1 << 2),
  kAudioTimeStampWordClockTimeValid = (1 << 3),
  kAudioTimeStampSMPTETimeValid = (1 << 4),
};

typedef struct AudioTimeStamp {
  Float64 mSampleTime;
  UInt64 mHostTime;
  Float64 mRateScalar;
  UInt64 mWordClockTime;
  SMPTETime mSMPTETime;
  // Tells which time fields hold a value, using the kAudioTimeStamp*Valid bits; with flags 3
  // (sample and host time) mRateScalar, mWordClockTime and mSMPTETime carry nothing and must not
  // be read.
  UInt32 mFlags;
  UInt32 mReserved;
} AudioTimeStamp;

// ---- callbacks and the records that carry them
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                                     AudioBufferList* ioData);

// Pairs a render callback with the pointer it receives as inRefCon; set on an input bus through
// kAudioUnitProperty_SetRenderCallback.
typedef struct AURenderCallbackStruct {
  AURenderCallback inputProc;
  void* inputProcRefCon;
} AURenderCallbackStruct;

// Feeds output sourceOutputNumber of sourceAudioUnit into input destInputNumber of the unit on
// which kAudioUnitProperty_MakeConnection is set.
typedef struct AudioUnitConnection {
  AudioUnit sourceAudioUnit;
  UInt32 sourceOutputNumber;
  UInt32 destInputNumber;
} AudioUnitConnection;

// Receives the user data given when it was added, plus the unit, property, scope and element that
// changed.
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement);

// Fast-dispatch procedures: the first argument is the unit's instance storage.
typedef OSStatus (*AudioUnitGetParameterProc)(void* inComponentStorage, AudioUnitParameterID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement,
                                              AudioUnitParameterValue* outValue);
// inBufferOffsetInFrames places the change that many frames into the next rendered buffer; 0
// applies it at the buffer's start.
typedef OSStatus (*AudioUnitSetParameterProc)(void* inComponentStorage, AudioUnitParameterID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement,
                                              AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);
typedef OSStatus (*AudioUnitRenderProc)(void* inComponentStorage, AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                        UInt32 inNumberFrames, AudioBufferList* ioData);

// ---- parameters
enum {
  // Indexed values step by whole numbers between minValue and maxValue, Boolean values are 0 or 1.
  kAudioUnitParameterUnit_Generic = 0,
  kAudioUnitParameterUnit_Indexed = 1,
  kAudioUnitParameterUnit_Boolean = 2,
  kAudioUnitParameterUnit_CustomUnit = 26,
};

enum {
  // HasCFNameString means cfNameString is set and preferred over name, CFNameRelease means the
  // receiver releases cfNameString, IsReadable and IsWritable gate get and set; the unsigned 1u
  // keeps the bit 31 shift from overflowing int.
  kAudioUnitParameterFlag_CFNameRelease = (1u << 4),
  kAudioUnitParameterFlag_IsElementMeta = (1u << 28),
  kAudioUnitParameterFlag_HasCFNameString = (1u << 27),
  kAudioUnitParameterFlag_IsReadable = (1u << 30),
  kAudioUnitParameterFlag_IsWritable = (1u << 31),
};

// name is a fixed 52-byte C string, so only cfNameString can carry a longer name; defaultValue
// lies within minValue..maxValue.
typedef struct AudioUnitParameterInfo {
  char name[52];
  CFStringRef unitName;
  UInt32 clumpID;
  CFStringRef cfNameString;
  AudioUnitParameterUnit unit;
  AudioUnitParameterValue minValue;
  AudioUnitParameterValue maxValue;
  AudioUnitParameterValue defaultValue;
  AudioUnitParameterOptions flags;
} AudioUnitParameterInfo;

typedef struct AudioUnitParameterStringFromValue {
  AudioUnitParameterID inParamID;
  const AudioUnitParameterValue* inValue;  // null: the current value
  CFStringRef outString;                   // new string, released by the caller
} AudioUnitParameterStringFromValue;

// Passed as inDesiredLength to ask for the untruncated name; a positive length asks for a name of
// at most that many characters.
enum { kAudioUnitParameterName_Full = -1 };
typedef struct AudioUnitParameterIDName {
  AudioUnitParameterID inID;
  SInt32 inDesiredLength;
  CFStringRef outName;  // new string, released by the caller
} AudioUnitParameterIDName;

typedef struct AudioUnitParameterValueFromString {
  AudioUnitParameterID inParamID;
  CFStringRef inString;
  AudioUnitParameterValue outValue;
} AudioUnitParameterValueFromString;

enum {
  kParameterEvent_Immediate = 1,
  kParameterEvent_Ramped = 2,
};

// scope, element and parameter name the target as in AudioUnitSetParameter. Immediate sets value
// at bufferOffset frames into the buffer; Ramped moves from startValue to endValue over
// durationInFrames from startBufferOffset, which is signed so a ramp may have begun before this
// buffer.
typedef struct AudioUnitParameterEvent {
  AudioUnitScope scope;
  AudioUnitElement element;
  AudioUnitParameterID parameter;
  AUParameterEventType eventType;
  union {
    struct {
      SInt32 startBufferOffset;
      UInt32 durationInFrames;
      AudioUnitParameterValue startValue;
      AudioUnitParameterValue endValue;
    } ramp;
    struct {
      UInt32 bufferOffset;
      AudioUnitParameterValue value;
    } immediate;
  } eventValues;
} AudioUnitParameterEvent;

// ---- presets, views, host identification
typedef struct AUPreset {
  SInt32 presetNumber;
  CFStringRef presetName;
} AUPreset;

typedef struct AudioUnitCocoaViewInfo {
  CFURLRef mCocoaAUViewBundleLocation;
  // Declared with one entry but holds as many class names as the property size allows, (size -
  // sizeof(CFURLRef)) / sizeof(CFStringRef): 24 bytes on a 64-bit target hold two.
  CFStringRef mCocoaAUViewClass[1];
} AudioUnitCocoaViewInfo;

// Fields run least significant first, so on a little-endian target the four bytes read as one
// UInt32 put majorRev in the top byte.
typedef struct AUNumVersion {
  UInt8 nonRelRev;
  UInt8 stage;
  UInt8 minorAndBugRev;
  UInt8 majorRev;
} AUNumVersion;

typedef struct AUHostIdentifier {
  CFStringRef hostName;
  AUNumVersion hostVersion;
} AUHostIdentifier;

// ---- host callbacks (transport)
typedef OSStatus (*HostCallback_GetBeatAndTempo)(void* inHostUserData, Float64* outCurrentBeat,
                                                 Float64* outCurrentTempo);
typedef OSStatus (*HostCallback_GetMusicalTimeLocation)(void* inHostUserData, UInt32* outDeltaSampleOffsetToNextBeat,
                                                        Float32* outTimeSig_Numerator,
                                                        UInt32* outTimeSig_Denominator,
                                                        Float64* outCurrentMeasureDownBeat);
typedef OSStatus (*HostCallback_GetTransportState)(void* inHostUserData, Boolean* outIsPlaying,
                                                   Boolean* outTransportStateChanged,
                                                   Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                   Float64* outCycleStartBeat, Float64* outCycleEndBeat);

// hostUserData is the first argument the unit passes to each of the three procedures.
typedef struct HostCallbackInfo {
  void* hostUserData;
  HostCallback_GetBeatAndTempo beatAndTempoProc;
  HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
  HostCallback_GetTransportState transportStateProc;
} HostCallbackInfo;

// ---- MIDI output
typedef OSStatus (*AUMIDIOutputCallback)(void* userData, const AudioTimeStamp* timeStamp, UInt32 midiOutNum,
                                         const MIDIPacketList* pktlist);
// Set through kAudioUnitProperty_MIDIOutputCallback; the unit calls midiOutputCallback with
// userData and a packet list for output number midiOutNum.
typedef struct AUMIDIOutputCallbackStruct {
  AUMIDIOutputCallback midiOutputCallback;
  void* userData;
} AUMIDIOutputCallbackStruct;

// ---- music device
typedef UInt32 MusicDeviceInstrumentID;
typedef UInt32 MusicDeviceGroupID;
typedef UInt32 NoteInstanceID;
// argCount counts the values that follow; with pitch and velocity filled it is 2.
typedef struct MusicDeviceNoteParams {
  UInt32 argCount;
  Float32 mPitch;
  Float32 mVelocity;
} MusicDeviceNoteParams;

// ---- argument records of the AudioUnit selectors (ComponentParameters::params)
typedef struct AudioUnitGetPropertyInfoArgs {
  AudioUnitPropertyID inID;
  AudioUnitScope inScope;
  AudioUnitElement inElement;
  UInt32* outDataSize;  // may be null
  Boolean* outWritable; // may be null
} AudioUnitGetPropertyInfoArgs;
typedef struct AudioUnitGetPropertyArgs {
  AudioUnitPropertyID inID;
  AudioUnitScope inScope;
  AudioUnitElement inElement;
  void* outData;
  // On entry, the bytes available at outData; on return, the bytes written.
  // AudioUnitGetPropertyInfo gives the size to allocate.
  UInt32* ioDataSize;
} AudioUnitGetPropertyArgs;
typedef struct AudioUnitSetPropertyArgs {
  AudioUnitPropertyID inID;
  AudioUnitScope inScope;
  AudioUnitElement inElement;
  const void* inData;
  UInt32 inDataSize;
} AudioUnitSetPropertyArgs;
typedef struct AudioUnitGetParameterArgs {
  AudioUnitParameterID inID;
  AudioUnitScope inScope;
  AudioUnitElement inElement;
  AudioUnitParameterValue* outValue;
} AudioUnitGetParameterArgs;
// Same fields in the same order as the arguments of AudioUnitSetParameterProc, so a dispatcher can
// forward them one to one.
typedef struct AudioUnitSetParameterArgs {
  AudioUnitParameterID inID;
  AudioUnitScope inScope;
  AudioUnitElement inElement;
  AudioUnitParameterValue inValue;
  UInt32 inBufferOffsetInFrames;
} AudioUnitSetParameterArgs;
typedef struct AudioUnitResetArgs {
  AudioUnitScope inScope;
  AudioUnitElement inElement;
} AudioUnitResetArgs;
// Add, remove and remove-with-user-data of property listeners.
typedef struct AudioUnitPropertyListenerArgs {
  AudioUnitPropertyID inID;
  AudioUnitPropertyListenerProc inProc;
  void* inProcUserData;
} AudioUnitPropertyListenerArgs;
// ioData belongs to the caller; the unit fills its buffers with inNumberFrames frames of output
// bus inOutputBusNumber and may update *ioActionFlags.
typedef struct AudioUnitRenderArgs {
  AudioUnitRenderActionFlags* ioActionFlags;
  const AudioTimeStamp* inTimeStamp;
  UInt32 inOutputBusNumber;
  UInt32 inNumberFrames;
  AudioBufferList* ioData;
} AudioUnitRenderArgs;
// Add and remove of render notifications.
typedef struct AudioUnitRenderNotifyArgs {
  AURenderCallback inProc;
  void* inProcRefCon;
} AudioUnitRenderNotifyArgs;
// inParameterEvent points to an array of inNumParamEvents events.
typedef struct AudioUnitScheduleParametersArgs {
  const AudioUnitParameterEvent* inParameterEvent;
  UInt32 inNumParamEvents;
} AudioUnitScheduleParametersArgs;
// inStatus is the MIDI status byte, inData1 and inData2 its data bytes, and inOffsetSampleFrame
// the frame within the next render buffer where the event takes effect.
typedef struct MusicDeviceMIDIEventArgs {
  UInt32 inStatus;
  UInt32 inData1;
  UInt32 inData2;
  UInt32 inOffsetSampleFrame;
} MusicDeviceMIDIEventArgs;
typedef struct MusicDeviceInstrumentArgs {
  MusicDeviceInstrumentID inInstrument;
} MusicDeviceInstrumentArgs;
// *outNoteInstanceID receives the ID that MusicDeviceStopNote later takes back together with the
// same group.
typedef struct MusicDeviceStartNoteArgs {
  MusicDeviceInstrumentID inInstrument;
  MusicDeviceGroupID inGroupID;
  NoteInstanceID* outNoteInstanceID;
  UInt32 inOffsetSampleFrame;
  const MusicDeviceNoteParams* inParams;
} MusicDeviceStartNoteArgs;
typedef struct MusicDeviceStopNoteArgs {
  MusicDeviceGroupID inGroupID;
  NoteInstanceID inNoteInstanceID;
  UInt32 inOffsetSampleFrame;
} MusicDeviceStopNoteArgs;
typedef struct Float32Point {
  Float32 x;
  Float32 y;
} Float32Point;
// Sent to a view component instance; *outControl receives the control it creates in inWindow under
// inParentControl.
typedef struct AudioUnitCarbonViewCreateArgs {
  AudioUnit inEditAudioUnit;
  void* inWindow;
  void* inParentControl;
  const Float32Point* inLocation;
  const Float32Point* inSize;
  void** outControl;
} AudioUnitCarbonViewCreateArgs;

// ---- calls a host makes on a unit (each goes through the unit's entry)
ComponentResult AudioUnitInitialize(AudioUnit unit);
ComponentResult AudioUnitUninitialize(AudioUnit unit);
ComponentResult AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable);
ComponentResult AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
ComponentResult AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
ComponentResult AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID inID, AudioUnitScope inScope,
                                      AudioUnitElement inElement, AudioUnitParameterValue* outValue);
ComponentResult AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID inID, AudioUnitScope inScope,
                                      AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                      UInt32 inBufferOffsetInFrames);
ComponentResult AudioUnitReset(AudioUnit unit, AudioUnitScope inScope, AudioUnitElement inElement);
ComponentResult AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID inID,
                                             AudioUnitPropertyListenerProc inProc, void* inProcUserData);
ComponentResult AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID inID,
                                                AudioUnitPropertyListenerProc inProc);
ComponentResult AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID inID,
                                                            AudioUnitPropertyListenerProc inProc,
                                                            void* inProcUserData);
ComponentResult AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback inProc, void* inProcRefCon);
ComponentResult AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback inProc, void* inProcRefCon);
// Asking for more frames than kAudioUnitProperty_MaximumFramesPerSlice allows is reported with
// kAudioUnitErr_TooManyFramesToProcess.
ComponentResult AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                                const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                                AudioBufferList* ioData);
ComponentResult AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* inParameterEvent,
                                            UInt32 inNumParamEvents);
ComponentResult MusicDeviceMIDIEvent(AudioUnit unit, UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                                     UInt32 inOffsetSampleFrame);
ComponentResult MusicDeviceStartNote(AudioUnit unit, MusicDeviceInstrumentID inInstrument,
                                     MusicDeviceGroupID inGroupID, NoteInstanceID* outNoteInstanceID,
                                     UInt32 inOffsetSampleFrame, const MusicDeviceNoteParams* inParams);
ComponentResult MusicDeviceStopNote(AudioUnit unit, MusicDeviceGroupID inGroupID, NoteInstanceID inNoteInstanceID,
                                    UInt32 inOffsetSampleFrame);
// Carbon view components.
ComponentResult AudioUnitCarbonViewCreate(ComponentInstance view, AudioUnit inEditAudioUnit, void* inWindow,
                                          void* inParentControl, const Float32Point* inLocation,
                                          const Float32Point* inSize, void** outControl);

// ---- parameter events to listeners
typedef UInt32 AudioUnitEventType;
enum {
  // PropertyChange events read mArgument.mProperty; the three parameter events read
  // mArgument.mParameter.
  kAudioUnitEvent_ParameterValueChange = 0,
  kAudioUnitEvent_BeginParameterChangeGesture = 1,
  kAudioUnitEvent_EndParameterChangeGesture = 2,
  kAudioUnitEvent_PropertyChange = 3,
};

typedef struct AudioUnitParameter {
  AudioUnit mAudioUnit;
  AudioUnitParameterID mParameterID;
  AudioUnitScope mScope;
  AudioUnitElement mElement;
} AudioUnitParameter;

typedef struct AudioUnitProperty {
  AudioUnit mAudioUnit;
  AudioUnitPropertyID mPropertyID;
  AudioUnitScope mScope;
  AudioUnitElement mElement;
} AudioUnitProperty;

// AudioUnitParameter and AudioUnitProperty share one layout, so mAudioUnit, the ID, scope and
// element read the same through either union member.
typedef struct AudioUnitEvent {
  AudioUnitEventType mEventType;
  union {
    AudioUnitParameter mParameter;
    AudioUnitProperty mProperty;
  } mArgument;
} AudioUnitEvent;

// Opaque handle: made by AUEventListenerCreate, given event types with
// AUEventListenerAddEventType, released with AUListenerDispose.
typedef struct KZEventListener* AUEventListenerRef;
// inParameterValue: for a value change, the value read back from the unit
// with AudioUnitGetParameter; 0 for the other events.
typedef void (*AUEventListenerProc)(void* inCallbackRefCon, void* inObject, const AudioUnitEvent* inEvent,
                                    UInt64 inEventHostTime, AudioUnitParameterValue inParameterValue);

// Listeners are called synchronously on the thread that notifies, in
// registration order. A listener gets the events of the types and units it
// registered for (in the registered event, mAudioUnit null matches every
// unit and kAUParameterListener_AnyParameter every parameter or property).
#define kAUParameterListener_AnyParameter 0xFFFFFFFFu
// *outListener receives the new listener; it gets no events until event types are added.
OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inCallbackRefCon, AUEventListenerRef* outListener);
// inEvent gives the event type and the unit and ID to match; inObject is passed back to the
// listener proc as its inObject.
OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject, const AudioUnitEvent* inEvent);
OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject, const AudioUnitEvent* inEvent);
// Safe to call while another thread notifies: returns once no call into the
// listener is running.
OSStatus AUListenerDispose(AUEventListenerRef inListener);
// Tells every listener registered for the event's type and unit, except
// `inSendingListener`.
OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                               const AudioUnitEvent* inEvent);

#ifdef __cplusplus
}
#endif
