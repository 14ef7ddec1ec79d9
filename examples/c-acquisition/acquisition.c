/*
 * An acquisition host in C: sets up the streaming filter bank, streams a
 * generated 8-channel signal block by block through SetData into ring
 * buffers, as the acquisition loop of a recorder does, then filters the whole
 * recording in place with FIdAll, printing its progress texts.
 *
 * The library reports failures as C++ exceptions, which C cannot catch: a C
 * host passes only arguments that cannot fail (docs/c-api.md, "Failure model").
 */
#include <stdio.h>

#include <ecgdsp/ecgdsp.h>

#define CHANNELS 8
#define RATE 500 /* samples per second and channel */
#define FRAMES (10 * RATE)
#define BLOCK_FRAMES 250 /* one acquired block: 0.5 s */
#define RING_SAMPLES (4 * RATE * CHANNELS) /* 4 s of all channels */

static short recording[FRAMES * CHANNELS];
static short raw_ring[RING_SAMPLES];
static short filtered_ring[RING_SAMPLES];

/* Test signal in ADC units: a spike per beat (72 per minute) on a slow
 * baseline wander, plus 50 Hz mains. Integer arithmetic only, so that every
 * platform generates the same samples. */
static short test_sample(int frame, int channel) {
    static const int mains[10] = {0, 59, 95, 95, 59, 0, -59, -95, -95, -59};
    int beat = frame % 417;
    int spike = beat < 10 ? beat * 100 : beat < 20 ? (20 - beat) * 100 : 0;
    int wave = frame % 2000;
    int wander = (wave < 1000 ? wave : 2000 - wave) / 5 - 100;
    return (short)((spike + wander) * (channel + 1) / 4 + mains[frame % 10] / 2);
}

/* Smallest and largest value of one channel in interleaved samples. */
static void channel_range(const short* samples, int count, int channel, int* lo, int* hi) {
    int i;
    *lo = *hi = samples[channel];
    for (i = channel; i < count; i += CHANNELS) {
        if (samples[i] < *lo) *lo = samples[i];
        if (samples[i] > *hi) *hi = samples[i];
    }
}

static void ECGDSP_CALL print_progress(void* context, char* text) {
    ++*(int*)context;
    printf("  %s\n", text);
}

int main(void) {
    double zero[CHANNELS] = {0}; /* zero level of each channel */
    short* raw = raw_ring;
    short* filtered = filtered_ring;
    int filled = 0, pos = 0, total = 0, blocks = 0, frame, progress_calls = 0, lo, hi;
    /* FIdAll takes the progress callback as void*; ISO C has no cast from a
     * function pointer to void*, a union carries it. */
    union {
        ProgressCallback function;
        void* pointer;
    } progress;

    for (frame = 0; frame < FRAMES; ++frame) {
        int c;
        for (c = 0; c < CHANNELS; ++c) recording[frame * CHANNELS + c] = test_sample(frame, c);
    }
    printf("ecgdsp %s: %d channels, %d frames at %d per second\n", ECGDSP_VERSION_STRING, CHANNELS,
           FRAMES, RATE);

    /* Low-pass 40 Hz with a 0.2 s FIR, baseline stage 0.5 Hz, mode 0. */
    SetUpFilters(40.0, 0.5, RATE, 0.2, CHANNELS, zero, 0);
    /* The acquisition loop: one SetData call per acquired block. The first
     * block after a set-up primes the filters with its first frames. */
    for (frame = 0; frame < FRAMES; frame += BLOCK_FRAMES) {
        SetData(BLOCK_FRAMES * CHANNELS, 1, 1, &recording[frame * CHANNELS], &raw, &filtered,
                &filled, &pos, &total, RING_SAMPLES);
        ++blocks;
    }
    printf("SetData: %d blocks of %d frames, %d frames written (the first %d primed the filters)\n",
           blocks, BLOCK_FRAMES, total / CHANNELS, FRAMES - total / CHANNELS);
    printf("ring buffers: %d of %d samples filled, next write at %d\n", filled, RING_SAMPLES, pos);
    channel_range(raw_ring, RING_SAMPLES, 1, &lo, &hi);
    printf("channel 2 in the ring: raw %d .. %d,", lo, hi);
    channel_range(filtered_ring, RING_SAMPLES, 1, &lo, &hi);
    printf(" filtered %d .. %d\n", lo, hi);

    /* The whole recording at once, in place, with progress texts. */
    channel_range(recording, FRAMES * CHANNELS, 1, &lo, &hi);
    printf("FIdAll: channel 2 before %d .. %d\n", lo, hi);
    progress.function = print_progress;
    FIdAll(recording, FRAMES * CHANNELS, CHANNELS, RATE, 40.0, 0.5, 0.2, zero, &progress_calls,
           progress.pointer);
    channel_range(recording, FRAMES * CHANNELS, 1, &lo, &hi);
    printf("FIdAll: %d progress texts, channel 2 after %d .. %d\n", progress_calls, lo, hi);
    return 0;
}
