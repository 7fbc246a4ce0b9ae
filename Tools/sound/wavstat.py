#!/usr/bin/python3
"""Measures a 16-bit PCM WAV file: what a run of the program wrote through the WAV output, or a
test's fixture.

  wavstat.py FILE [--window MS] [--start S] [--end S] [--json]

prints the sample rate, the channel count, the frame count, and for each channel its RMS in dBFS
over the whole span and over consecutive windows (default 100 ms), its peak, and its dominant
frequency (the strongest bin of a Hann-windowed spectrum, refined by a parabola through its
neighbours). --json prints the same as one JSON object. dBFS is 20 log10(rms / 32768); silence
is reported as -inf (null in JSON).
"""

import argparse
import json
import math
import sys
import wave

import numpy as np


def read(path):
    """(rate, samples as a float array of frames x channels) of a 16-bit PCM WAV file."""
    with wave.open(path, 'rb') as w:
        if w.getsampwidth() != 2 or w.getcomptype() != 'NONE':
            raise ValueError('%s: not 16-bit PCM' % path)
        rate, channels = w.getframerate(), w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2')
    frames = len(data) // channels
    return rate, data[:frames * channels].reshape(frames, channels).astype(np.float64)


def dbfs(rms):
    return 20 * math.log10(rms / 32768.0) if rms > 0 else -math.inf


def rms(x):
    return float(np.sqrt(np.mean(x * x))) if len(x) else 0.0


def dominant_frequency(x, rate):
    """The strongest frequency of x in Hz (0 for silence or fewer than 4 samples)."""
    if len(x) < 4 or not np.any(x):
        return 0.0
    spectrum = np.abs(np.fft.rfft((x - np.mean(x)) * np.hanning(len(x))))
    k = int(np.argmax(spectrum))
    if 0 < k < len(spectrum) - 1:
        # Parabola through the log magnitudes of the peak and its neighbours.
        a, b, c = (math.log(max(v, 1e-12)) for v in spectrum[k - 1:k + 2])
        denom = a - 2 * b + c
        k = k + (0.5 * (a - c) / denom if denom else 0.0)
    return k * rate / len(x)


def stats(path, window_ms=100.0, start=0.0, end=None):
    rate, samples = read(path)
    first = int(round(start * rate))
    last = len(samples) if end is None else min(len(samples), int(round(end * rate)))
    span = samples[first:max(first, last)]
    step = max(1, int(round(window_ms * rate / 1000.0)))
    result = {'rate': rate, 'channels': samples.shape[1], 'frames': len(samples),
              'window_ms': window_ms, 'channel': []}
    for c in range(samples.shape[1]):
        x = span[:, c]
        result['channel'].append({
            'rms_dbfs': dbfs(rms(x)),
            'peak': int(np.max(np.abs(x))) if len(x) else 0,
            'dominant_hz': dominant_frequency(x, rate),
            'windows_dbfs': [dbfs(rms(x[i:i + step])) for i in range(0, len(x), step)],
        })
    return result


def _json_safe(value):
    if isinstance(value, float) and math.isinf(value):
        return None
    if isinstance(value, dict):
        return {k: _json_safe(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_json_safe(v) for v in value]
    return value


def main(argv):
    parser = argparse.ArgumentParser(description='Measures a 16-bit PCM WAV file.')
    parser.add_argument('file')
    parser.add_argument('--window', type=float, default=100.0, help='RMS window in ms')
    parser.add_argument('--start', type=float, default=0.0, help='first second measured')
    parser.add_argument('--end', type=float, default=None, help='second where measuring stops')
    parser.add_argument('--json', action='store_true')
    args = parser.parse_args(argv)
    if args.window <= 0:
        parser.error('--window must be above 0')
    try:
        s = stats(args.file, args.window, args.start, args.end)
    except (OSError, EOFError, ValueError, wave.Error) as e:
        print('wavstat: %s' % e, file=sys.stderr)
        return 1
    if args.json:
        print(json.dumps(_json_safe(s)))
        return 0
    print('rate %d Hz, %d channels, %d frames' % (s['rate'], s['channels'], s['frames']))
    for c, ch in enumerate(s['channel']):
        print('channel %d: rms %.2f dBFS, peak %d, dominant %.1f Hz' %
              (c, ch['rms_dbfs'], ch['peak'], ch['dominant_hz']))
        print('  windows of %g ms (dBFS): %s' %
              (s['window_ms'], ' '.join('%.1f' % v for v in ch['windows_dbfs'])))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
