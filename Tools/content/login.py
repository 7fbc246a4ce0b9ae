"""The login screen's placeholder content: the agreement texts, the logos and the rating notice's
art (placeholder art by uiart.py's painters), and English placeholder strings for the texts the login
screens show. Made deterministically.

files() -> {file id: bytes} is what the content builder (content.demo_catalog) serves under those
ids.
"""
import json
import os
import struct
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
import MakeStringFile  # noqa: E402
import uiart  # noqa: E402

# The agreement texts by file: English (long enough to scroll), French, German, Spanish.
AGREEMENTS = {381417: 'English', 381418: 'Francais', 381419: 'Deutsch', 381420: 'Espanol'}
# The logos by language and the rating notice's art: (file id, width, height, painter).
ART = [(134737, 512, 128, uiart.label('Veyrmont')), (164309, 512, 256, uiart.label('Veyrmont')),
       (199311, 512, 256, uiart.label('Veyrmont')), (106033, 256, 128, uiart.picture('Rated 12+', 'hexagon')),
       # The matrix card's cell and the message of the day's frame.
       (282827, 32, 32, uiart.matrix_cell), (192406, 128, 128, uiart.nine())]

# Placeholder English for the texts of the login screen, its dialogs and the waiting boxes.
STRINGS = {
    24: 'Cancel',
    82: 'User Agreement',
    83: 'I Accept',
    84: 'I Decline',
    171: 'E-mail Address',
    172: 'Password',
    173: 'Log In',
    174: 'Create Account',
    175: 'Remember e-mail address',
    177: 'Forgot your password?',
    292: 'User Agreement',
    311: 'Change E-mail Address',
    315: 'Your e-mail address has changed.',
    333: 'E-mail Validation',
    338: 'A validation message has been sent.',
    342: 'Waiting for the server...',
    1276: 'That is not a valid e-mail address.',
    1345: 'Options',
    1416: 'The server is not answering. Seconds left:',
    47364: 'Territory',
    47365: 'Territory One',
    47366: 'Territory Two',
    47367: 'Territory Three',
    47368: 'Territory Four',
    47369: 'No territory',
    47759: 'Territory Five',
    58760: 'Matrix Card',
    73187: 'This game is rated for players aged 12 and over.',
    82770: 'Network Diagnostics',
    89218: 'Log In',
}
# The follow-up dialogs' texts and the message of the day's built-in announcements.
STRINGS.update({
    8: '%str1%',
    31: 'Submit',
    316: 'The confirmation does not match the new address.',
    317: 'That is already your e-mail address.',
    334: 'Mail to %str1% could not be delivered.',
    335: '<a=1>Change your e-mail address</a>',
    336: '<a=1>Send the validation mail again</a>',
    337: '<a=1>Continue without validating</a>',
    33250: 'Announcements',
    58761: 'Enter the numbers of the marked cells, in order.',
    61655: 'Clear',
    88097: 'Choose the account to play. <a=1>Manage your accounts</a>',
    88922: 'Enter the security code that was sent to you.',
    99707: 'Enter the security code of your authenticator.',
    100276: 'Code:',
    100277: 'Trust this computer',
    79553: 'Seasonal event 8',
})
STRINGS.update({text: 'Seasonal event %d' % ((text - 99835) // 2) for text in range(99835, 99861)})
STRINGS.update({text: 'Weekly bonus %d' % ((text - 100057) // 2) for text in range(100057, 100087)})
STRINGS_PER_FILE = 1024
ENGLISH = 0


def agreement(language):
    """UTF-16LE with a byte-order mark; the English text runs to two hundred paragraphs."""
    paragraphs = 200 if language == 'English' else 3
    lines = ['Veyrmont User Agreement (%s placeholder)' % language, '']
    for n in range(1, paragraphs + 1):
        lines.append('%d. This paragraph stands in for section %d of the agreement text.' % (n, n))
    return b'\xff\xfe' + '\r\n'.join(lines).encode('utf-16-le')


def string_files(file_ids):
    """The English string files holding STRINGS: {file id: bytes}, every other id empty."""
    empty = struct.pack('<HHBB', MakeStringFile.HEADER, 0, 16, 0)
    out = {}
    for index in sorted({sid // STRINGS_PER_FILE for sid in STRINGS}):
        first = index * STRINGS_PER_FILE
        out[file_ids[index]] = b''.join(
            MakeStringFile.record('utf16', STRINGS[sid]) if sid in STRINGS else empty
            for sid in range(first, first + STRINGS_PER_FILE))
    return out


def files(text_json=os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Text.json')):
    with open(text_json) as f:
        english = json.load(f)['fileIds'][ENGLISH]
    out = {file_id: agreement(language) for file_id, language in AGREEMENTS.items()}
    out.update({art_id: paint(w, h) for art_id, w, h, paint in ART})
    out.update(string_files(english))
    return out
