#!/usr/bin/python3
"""Makes the MP3 decoder's fixtures in Tests/Data/Sound: signals computed here, written as WAV files
with the wave module and encoded by lame. Usage: Mp3Fixtures.py [output folder]

Each fixture aims at a part of the decoder:
  sweep44_128.mp3  44.1 kHz joint stereo at 128 kbit/s: a sweep with bursts (every block type,
                   mid/side, most code tables)
  noise44_320.mp3  44.1 kHz stereo noise at 320 kbit/s (large values, linbits tables)
  clicks_mono.mp3  44.1 kHz mono clicks (short blocks)
  tone22.mp3       22.05 kHz (MPEG-2)
  loud16_160.mp3   16 kHz at 160 kbit/s, louder than full scale after decoding (clipping)
  speech8_16.mp3   8 kHz at 16 kbit/s (MPEG-2.5)
  full8.mp3        a full-scale square wave at 8 kHz
  crc22.mp3        22.05 kHz mono with the CRC word after each header
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave


def write_wav(path, rate, channels, frames):
    with wave.open(path, 'wb') as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for frame in frames:
            for v in frame:
                data += struct.pack('<h', max(-32768, min(32767, int(round(v)))))
        w.writeframes(bytes(data))


def sweep(rate, seconds):
    rng = random.Random(1)
    n = int(rate * seconds)
    phase = 0.0
    for i in range(n):
        t = i / rate
        f = 60 * (16000 / 60) ** (t / seconds)
        phase += 2 * math.pi * f / rate
        s = 9000 * math.sin(phase)
        # A burst every 0.3 s brings short blocks and their start and stop neighbours.
        burst = 12000 * rng.uniform(-1, 1) if (i % int(rate * 0.3)) < rate * 0.004 else 0
        yield (s + burst, 0.6 * s - 0.3 * burst + 2000 * math.sin(2 * math.pi * 440 * t))


def noise(rate, seconds):
    rng = random.Random(2)
    for _ in range(int(rate * seconds)):
        yield (rng.uniform(-20000, 20000), rng.uniform(-20000, 20000))


def clicks(rate, seconds):
    for i in range(int(rate * seconds)):
        k = i % (rate // 8)
        yield (20000 * math.exp(-k / 30.0) * math.sin(k * 0.9) if k < 400 else 0,)


def tone(rate, seconds, freqs, amp):
    for i in range(int(rate * seconds)):
        t = i / rate
        v = sum(math.sin(2 * math.pi * f * t) for f in freqs) / len(freqs)
        yield (amp * v, amp * math.sin(2 * math.pi * freqs[0] * 1.01 * t))


def square(rate, seconds, freq):
    for i in range(int(rate * seconds)):
        v = 32767 if (i * freq * 2 // rate) % 2 == 0 else -32768
        yield (v,)


def speechlike(rate, seconds):
    rng = random.Random(3)
    for i in range(int(rate * seconds)):
        t = i / rate
        env = 0.5 + 0.5 * math.sin(2 * math.pi * 3 * t)
        yield (env * (8000 * math.sin(2 * math.pi * 300 * t) + 3000 * math.sin(2 * math.pi * 1100 * t)
                      + 1500 * rng.uniform(-1, 1)),)


FIXTURES = [
    # name, rate, channels, signal, lame arguments
    ('sweep44_128.mp3', 44100, 2, lambda: sweep(44100, 2.0), ['-b', '128', '-m', 'j']),
    ('noise44_320.mp3', 44100, 2, lambda: noise(44100, 0.8), ['-b', '320', '-m', 's']),
    ('clicks_mono.mp3', 44100, 1, lambda: clicks(44100, 0.8), ['-b', '64', '-m', 'm']),
    ('tone22.mp3', 22050, 2, lambda: tone(22050, 1.0, [330, 1250, 5100], 12000), ['-b', '48', '-m', 'j']),
    ('loud16_160.mp3', 16000, 2, lambda: tone(16000, 0.6, [500, 1500], 32767), ['-b', '160', '-m', 's', '--scale', '1.6']),
    ('speech8_16.mp3', 8000, 1, lambda: speechlike(8000, 2.0), ['-b', '16', '-m', 'm']),
    ('full8.mp3', 8000, 1, lambda: square(8000, 1.0, 250), ['-b', '32', '-m', 'm']),
    ('crc22.mp3', 22050, 1, lambda: tone(22050, 0.4, [700, 2300], 10000), ['-b', '32', '-m', 'm', '-p']),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'Tests', 'Data', 'Sound')
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, rate, channels, signal, args in FIXTURES:
            wav = os.path.join(tmp, name + '.wav')
            write_wav(wav, rate, channels, signal())
            # -t: no information frame, so every frame is audio for both decoders.
            subprocess.run(['lame', '--quiet', '-t', '--noreplaygain', '--resample', '%g' % (rate / 1000)] + args +
                           [wav, os.path.join(out, name)], check=True)


if __name__ == '__main__':
    main()
