"""Reading a screen image as a person would: its words by OCR (tesseract), and whether it shows
anything at all (how many colours, how bright). Shared by the tests that judge the program's
pixels."""
import os
import subprocess
import tempfile

try:
    from PIL import Image
    HAVE_PIL = True
except ImportError:
    HAVE_PIL = False


def ocr(image):
    """The words tesseract reads on the image, lower case, one space between: sparse text, then the
    same with orientation detection, which reads a framed button's small label the first misses."""
    gray = image.convert('L')
    # Small interface text reads far better at three times the size.
    gray = gray.resize((gray.width * 3, gray.height * 3), Image.LANCZOS)
    words = []
    with tempfile.NamedTemporaryFile(suffix='.png') as f:
        gray.save(f, 'PNG')
        f.flush()
        for mode in ('11', '12'):
            # One thread: several are many times slower on a busy machine.
            out = subprocess.run(['tesseract', f.name, 'stdout', '--psm', mode], capture_output=True, text=True,
                                 timeout=120, env=dict(os.environ, OMP_THREAD_LIMIT='1'))
            words += out.stdout.lower().split()
    return ' '.join(words)


def colours(image):
    """The distinct colours of the image at 1/20 of its size: few for a plain or dark screen."""
    return len(set(image.convert('RGB').resize((max(1, image.width // 20), max(1, image.height // 20))).getdata()))


def brightness(image):
    """The mean grey level, 0 to 255: the hills by day are bright, the load screen is dark."""
    data = image.convert('L').resize((max(1, image.width // 20), max(1, image.height // 20))).getdata()
    return sum(data) / len(data)
