#include "WorkingTake.h"

#include <algorithm>
#include <cmath>

namespace warblo
{
WorkingTake::WorkingTake(SharedTake& publishedTake) noexcept : published(publishedTake)
{
    openNoteIndex.fill(-1);
}

//==============================================================================
// Transport

void WorkingTake::startRecording(double tempo, double startBeat, int32_t startBar) noexcept
{
    ++takeGeneration;
    count = 0;
    recordStartBeat = startBeat;
    hostStartBar = startBar;
    recordBeat = startBeat;
    lengthBeats = startBeat;
    playBeat = 0.0;
    takeTempo = tempo;
    openNoteIndex.fill(-1);
    overflow = false;
    bendsHeld = 0;
    bendsFull = false;
    bendShift = 0.0;
    takeBendRange = nextBendRange;
    quantizedStale = true;
    latencySamples = nextLatencySamples;
    recording = true;
    playing = false;
}

void WorkingTake::clear() noexcept
{
    ++takeGeneration;
    recordStartBeat = 0.0;
    hostStartBar = 0;
    count = 0;
    overflow = false;
    bendsHeld = 0;
    bendsFull = false;
    takeBendRange = 0;
    quantizedStale = true;
    recording = false;
    playing = false;
    recordBeat = 0.0;
    lengthBeats = 0.0;
    playBeat = 0.0;
    openNoteIndex.fill(-1);
}

bool WorkingTake::startPlayback() noexcept
{
    if (count <= 0 || recording)
        return false;
    playBeat = 0.0;
    nextPlayBend = 0;
    playBendOwner = 0;
    cutSoundingNotes = false;
    playing = true;
    return true;
}

void WorkingTake::setQuantize(const QuantizeSettings& settings) noexcept
{
    if (settings.sameAs(quantize))
        return;
    quantize = settings;
    quantizedStale = true;
    cutSoundingNotes = playing;
}

void WorkingTake::close() noexcept
{
    if (!recording)
        return;
    closeNotes(recordBeat);
    lengthBeats = std::max(recordBeat, lengthBeats);
    recording = false;
}

void WorkingTake::interrupt() noexcept
{
    closeNotes(recordBeat);
    recording = false;
    playing = false;
}

//==============================================================================
// Recording

void WorkingTake::storeNote(int index) noexcept
{
    quantizedStale = true;
    published.notes[static_cast<size_t>(index)].store(notes[static_cast<size_t>(index)]);
}

void WorkingTake::closeNote(int pitch, double beat, double minimumLength) noexcept
{
    const int index = openNoteIndex[static_cast<size_t>(pitch)];
    if (index < 0)
        return;
    TakeNote& note = notes[static_cast<size_t>(index)];
    note.lengthBeats = std::max(beat - note.startBeat, minimumLength);
    storeNote(index);
    openNoteIndex[static_cast<size_t>(pitch)] = -1;
}

// A note whose end was walked back to where the voice stopped; one left shorter than a sliver is
// dropped rather than kept as a wrong note.
void WorkingTake::closePlacedNote(int pitch, double beat, double minimumLength, bool placed) noexcept
{
    const int index = openNoteIndex[static_cast<size_t>(pitch)];
    closeNote(pitch, beat, minimumLength);
    if (placed && index >= 0 && notes[static_cast<size_t>(index)].lengthBeats < shortestPlacedBeats())
        dropNote(index);
}

// Removes a note; the later ones move down a place, and so do the open notes that point at them.
void WorkingTake::dropNote(int index) noexcept
{
    for (int i = index; i + 1 < count; ++i)
    {
        notes[static_cast<size_t>(i)] = notes[static_cast<size_t>(i + 1)];
        storeNote(i);
    }
    --count;
    for (auto& open : openNoteIndex)
    {
        if (open == index)
            open = -1;
        else if (open > index)
            --open;
    }
}

double WorkingTake::shortestPlacedBeats() const noexcept
{
    return shortestPlacedSeconds * takeTempo / 60.0;
}

void WorkingTake::closeNotes(double beat) noexcept
{
    const double b = beatsPerSample();
    for (int pitch = 0; pitch < 128; ++pitch)
        closeNote(pitch, beat, b);
}

void WorkingTake::capture(const wbl::MidiEventBuffer& events, double b,
                          const wbl::EventTimings* timings) noexcept
{
    for (int e = 0; e < events.count && recording; ++e)
    {
        const wbl::MidiEvent& event = events.events[e];
        // Where the event was sung on the take's grid: its place in the chunk, less the latency.
        const double sample = std::max(0, static_cast<int>(event.sampleOffset)) - latencySamples;
        const double x = std::max(recordStartBeat, recordBeat + sample * b);
        const double sungAt = timings != nullptr ? x - timings->leadFor(event) * b : x;
        const int kind = event.status & 0xF0;
        if (event.data1 > 127)
            continue;

        if (kind == 0x80 || (kind == 0x90 && event.data2 == 0))
            closePlacedNote(event.data1, sungAt, b, timings != nullptr);
        else if (kind == 0x90 && count >= maxTakeNotes)
            stopWhenFull(x, b);
        else if (kind == 0x90)
            openNote(event, x, sungAt, b, timings != nullptr);
        else if (kind == 0xE0 && takeBendRange > 0)
            recordBend(x, event.data1 | (event.data2 << 7));
    }
}

// A bend sent at `sentAt` goes where its note was placed; a value that repeats the last one is not
// kept again, and a full record keeps no more.
void WorkingTake::recordBend(double sentAt, int32_t value) noexcept
{
    if (bendsHeld > 0 && bends[static_cast<size_t>(bendsHeld - 1)].value == value)
        return;
    const double last = bendsHeld > 0 ? bends[static_cast<size_t>(bendsHeld - 1)].beat : 0.0;
    addBend(std::max(sentAt - bendShift, last), value);
}

// A note placed at `start` begins centred: bends after its start belonged to the note before, which
// now ends there.
void WorkingTake::startNoteBends(double start) noexcept
{
    if (takeBendRange <= 0)
        return;
    while (bendsHeld > 0 && bends[static_cast<size_t>(bendsHeld - 1)].beat > start)
        --bendsHeld;
    if (bendsHeld == 0 || bends[static_cast<size_t>(bendsHeld - 1)].value != 8192)
        addBend(start, 8192);
}

void WorkingTake::addBend(double beat, int32_t value) noexcept
{
    if (bendsHeld >= maxTakeBends)
    {
        bendsFull = true;
        return;
    }
    bends[static_cast<size_t>(bendsHeld)] = {beat, value};
    published.bends[static_cast<size_t>(bendsHeld)].store(bends[static_cast<size_t>(bendsHeld)]);
    ++bendsHeld;
}

// The take is full: every note ends where the next one would have started, and recording stops.
void WorkingTake::stopWhenFull(double sentAt, double b) noexcept
{
    overflow = true;
    stopCause = TakeStop::full;
    for (int p = 0; p < 128; ++p)
        closeNote(p, sentAt, b);
    lengthBeats = sentAt;
    recording = false;
}

void WorkingTake::openNote(const wbl::MidiEvent& event, double sentAt, double sungAt, double b,
                           bool placed) noexcept
{
    const int pitch = event.data1;
    closeNote(pitch, sentAt, b);

    TakeNote note;
    note.pitch = pitch;
    note.velocity = static_cast<float>(event.data2) / 127.0f;
    note.startBeat = placed ? placeOnTime(sungAt, sentAt, b) : sentAt;
    note.lengthBeats = b;
    startNoteBends(note.startBeat);
    bendShift = sentAt - note.startBeat;
    notes[static_cast<size_t>(count)] = note;
    storeNote(count);
    openNoteIndex[static_cast<size_t>(pitch)] = count;
    ++count;
}

// Where a note sung at `sungAt` and sent at `sentAt` starts in the take: not before the take, and
// after the start of the previous note, which ends where this one starts if it would overlap.
double WorkingTake::placeOnTime(double sungAt, double sentAt, double b) noexcept
{
    double start = std::max(sungAt, 0.0);
    if (count > 0)
    {
        TakeNote& previous = notes[static_cast<size_t>(count - 1)];
        start = std::max(start, previous.startBeat + b);
        if (previous.startBeat + previous.lengthBeats > start)
        {
            previous.lengthBeats = std::max(start - previous.startBeat, b);
            if (previous.lengthBeats < shortestPlacedBeats())
                dropNote(count - 1);
            else
                storeNote(count - 1);
        }
    }
    return std::min(start, sentAt);
}

void WorkingTake::advanceRecording(int n, double b) noexcept
{
    recordBeat += n * b;
    lengthBeats = recordBeat;
    for (int pitch = 0; pitch < 128; ++pitch)
    {
        const int index = openNoteIndex[static_cast<size_t>(pitch)];
        if (index < 0)
            continue;
        TakeNote& note = notes[static_cast<size_t>(index)];
        note.lengthBeats = std::max(recordBeat - note.startBeat, b);
        storeNote(index);
    }
}

//==============================================================================
// Playback

// The notes playback sends: the sung ones, or their quantized copy, made again when it is stale.
const TakeNote* WorkingTake::playedNotes() noexcept
{
    if (!quantize.movesNotes())
        return notes.data();
    if (quantizedStale)
    {
        quantizedEnd = quantizeNotes(notes.data(), count, takeTempo, quantize, quantized.data());
        quantizedStale = false;
    }
    return quantized.data();
}

// A quantized note may end after the sung take did; playback lasts until it has.
double WorkingTake::playedLength() noexcept
{
    playedNotes();
    return quantize.movesNotes() ? std::max(lengthBeats, quantizedEnd) : lengthBeats;
}

void WorkingTake::playbackEvents(int n, wbl::MidiEventBuffer& out) noexcept
{
    const double b = beatsPerSample();
    const double p = playBeat;
    const double e = p + n * b;
    const double length = playedLength();
    const TakeNote* played = playedNotes();
    const auto offsetOf = [n](double samples)
    { return static_cast<int32_t>(std::clamp(static_cast<double>(std::lround(samples)), 0.0, n - 1.0)); };

    // The notes moved under a sounding one: what sounds ends, and playback goes on from here.
    if (cutSoundingNotes)
        out.append(0, 0xB0, 123, 0);
    cutSoundingNotes = false;

    // Bends first, so that the centring at a note's start goes out before its note-on.
    playbackBends(p, e, n, out);
    for (int i = 0; i < count; ++i)
    {
        const TakeNote& note = played[static_cast<size_t>(i)];
        if (note.startBeat >= p && note.startBeat < e)
        {
            const long velocity = std::clamp(std::lroundf(note.velocity * 127.0f), 1L, 127L);
            out.append(offsetOf((note.startBeat - p) / b), 0x90, note.pitch, static_cast<int>(velocity));
        }
        const double end = note.startBeat + note.lengthBeats;
        if (end >= p && end < e)
            out.append(offsetOf((end - p) / b), 0x80, note.pitch, 0);
    }

    playBeat = std::min(length, e);

    if (e >= length)
    {
        const double atEnd = std::clamp(std::ceil((length - p) / b), 0.0, n - 1.0);
        out.append(static_cast<int32_t>(atEnd), 0xB0, 123, 0); // All Notes Off
        playing = false;
    }
}

// The bend points in [from, to) on channel 1; points that share a sample, or more than a chunk
// takes, are merged into the latest.
void WorkingTake::playbackBends(double from, double to, int n, wbl::MidiEventBuffer& out) noexcept
{
    const double b = beatsPerSample();
    int sent = 0;
    int32_t lastOffset = -1;
    for (; nextPlayBend < bendsHeld; ++nextPlayBend)
    {
        const TakeBend& bend = bends[static_cast<size_t>(nextPlayBend)];
        double beat = bend.beat;
        const bool kept = playedBendBeat(bend.beat, beat);
        if (kept && beat >= to)
            break;
        if (!kept || beat < from)
            continue;
        const auto offset = static_cast<int32_t>(
            std::clamp(static_cast<double>(std::lround((beat - from) / b)), 0.0, n - 1.0));
        const int data1 = bend.value & 0x7F;
        const int data2 = (bend.value >> 7) & 0x7F;
        if (lastOffset >= 0 && (offset == lastOffset || sent >= maxBendsPerChunk) && out.count > 0)
        {
            wbl::MidiEvent& previous = out.events[out.count - 1];
            previous.data1 = static_cast<uint8_t>(data1);
            previous.data2 = static_cast<uint8_t>(data2);
            continue;
        }
        if (out.append(offset, 0xE0, data1, data2))
        {
            ++sent;
            lastOffset = offset;
        }
    }
}

// Where playback sends a bend: with its note, when the notes are quantized. False for a bend that
// the next note has cut off.
bool WorkingTake::playedBendBeat(double sungBeat, double& beat) noexcept
{
    if (!quantize.movesNotes())
    {
        beat = sungBeat;
        return true;
    }
    return moveBend(notes.data(), playedNotes(), count, sungBeat, playBendOwner, beat);
}

//==============================================================================
// Publication and restore

void WorkingTake::publish() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    published.count.store(count, relaxed);
    published.lengthBeats.store(lengthBeats, relaxed);
    published.positionBeats.store(recording ? recordBeat : playBeat, relaxed);
    published.tempo.store(takeTempo, relaxed);
    published.recording.store(recording, relaxed);
    published.playing.store(playing, relaxed);
    published.overflow.store(overflow, relaxed);
    published.bendCount.store(bendsHeld, relaxed);
    published.bendRange.store(takeBendRange, relaxed);
    published.bendsFull.store(bendsFull, relaxed);
    published.generation.store(takeGeneration, relaxed);
    published.startBar.store(hostStartBar, relaxed);
    published.countInBeats.store(countInBeats, relaxed);
    published.stopCause.store(static_cast<int32_t>(stopCause), relaxed);
}

void WorkingTake::openSoundingNote(int pitch, int velocity) noexcept
{
    if (!recording || pitch < 0 || pitch > 127 || count >= maxTakeNotes)
        return;
    TakeNote note;
    note.pitch = pitch;
    note.velocity = static_cast<float>(std::clamp(velocity, 1, 127)) / 127.0f;
    note.startBeat = recordBeat;
    note.lengthBeats = beatsPerSample();
    notes[static_cast<size_t>(count)] = note;
    storeNote(count);
    openNoteIndex[static_cast<size_t>(pitch)] = count;
    ++count;
}

// Copies a slot's notes into restoreScratch and its fields into `header`, when the slot holds a
// write that `appliedSequence` has not seen and that did not change while it was read.
bool WorkingTake::readSlot(const SharedTake& slot, int32_t appliedSequence, SlotHeader& header) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const int32_t seq = slot.sequence.load(std::memory_order_acquire);
    if ((seq & 1) != 0 || seq == appliedSequence)
        return false;

    header.sequence = seq;
    header.count = std::clamp(slot.count.load(relaxed), 0, maxTakeNotes);
    for (int i = 0; i < header.count; ++i)
        restoreScratch[static_cast<size_t>(i)] = slot.notes[static_cast<size_t>(i)].load();
    header.lengthBeats = slot.lengthBeats.load(relaxed);
    header.tempo = slot.tempo.load(relaxed);
    header.overflow = slot.overflow.load(relaxed);
    header.generation = slot.generation.load(relaxed);
    header.startBar = slot.startBar.load(relaxed);
    header.bendCount = std::clamp(slot.bendCount.load(relaxed), 0, maxTakeBends);
    for (int i = 0; i < header.bendCount; ++i)
        bendScratch[static_cast<size_t>(i)] = slot.bends[static_cast<size_t>(i)].load();
    header.bendRange = slot.bendRange.load(relaxed);
    header.bendsFull = slot.bendsFull.load(relaxed);
    header.importedSamples = slot.importedSamples.load(relaxed);
    header.importedEpoch = slot.importedEpoch.load(relaxed);

    std::atomic_thread_fence(std::memory_order_acquire);
    return slot.sequence.load(relaxed) == seq;
}

void WorkingTake::takeNotesFromScratch(int n) noexcept
{
    nextPlayBend = 0;
    playBendOwner = 0;
    quantizedStale = true;
    count = n;
    for (int i = 0; i < n; ++i)
    {
        notes[static_cast<size_t>(i)] = restoreScratch[static_cast<size_t>(i)];
        storeNote(i);
    }
    openNoteIndex.fill(-1);
}

void WorkingTake::takeBendsFromScratch(const SlotHeader& header) noexcept
{
    bendsHeld = header.bendCount;
    for (int i = 0; i < bendsHeld; ++i)
    {
        bends[static_cast<size_t>(i)] = bendScratch[static_cast<size_t>(i)];
        published.bends[static_cast<size_t>(i)].store(bends[static_cast<size_t>(i)]);
    }
    takeBendRange = bendsHeld > 0 ? header.bendRange : 0;
    bendsFull = header.bendsFull;
}

bool WorkingTake::applyRestore(const SharedTake& slot, int32_t appliedSequence,
                               int32_t& restoredSequence) noexcept
{
    SlotHeader header;
    if (!readSlot(slot, appliedSequence, header))
        return false;

    ++takeGeneration;
    restoredImport.importedSamples = header.importedSamples;
    restoredImport.importedEpoch = header.importedEpoch;
    takeNotesFromScratch(header.count);
    recordStartBeat = 0.0;
    hostStartBar = header.startBar;
    takeBendsFromScratch(header);
    recordBeat = 0.0;
    lengthBeats = header.lengthBeats;
    playBeat = 0.0;
    takeTempo = header.tempo;
    recording = false;
    playing = false;
    overflow = header.overflow;
    restoredSequence = header.sequence;
    return true;
}

bool WorkingTake::applyRefined(const SharedTake& slot, int32_t appliedSequence, int32_t& refinedSequence,
                               bool& replaced) noexcept
{
    SlotHeader header;
    if (!readSlot(slot, appliedSequence, header))
        return false;

    refinedSequence = header.sequence;
    replaced = header.generation == takeGeneration && !recording;
    if (!replaced)
        return true;

    takeNotesFromScratch(header.count);
    takeBendsFromScratch(header);
    lengthBeats = header.lengthBeats;
    overflow = header.overflow;
    return true;
}
} // namespace warblo
