#!/usr/bin/python3
"""The store's checkout record (1,824 bytes) for a scripted checkout, written from the record's own
table alone: the cart lines, then the payment form's and the billing form's fields at their
offsets, texts UTF-16LE each terminated inside its field, numbers little-endian u32.

A scripted checkout is a JSON object:
  lines      [[shop code, count], ...]       every cart line, in order (at most 100)
  type       the payment option's type (1..13)
  name, number, code                         name on the card, card or account number, code
  expiry     [month, year] as the lists show them, or null (no expiry: bank accounts)
  start      [month, year] of the start date, or null when the card has none
  issue      the issue number (types 8 and 9), or null
  bank       [field 1, field 2, field 3] (type 12), or null
  line1, line2, city, postal                 the billing address
  country    two-letter code; state: the US state's code (or "Ot"); stateName: its name for "Ot"

Readings where the table leaves room:
- the street is line 1, then U+000A and line 2 when line 2 is not empty, cut to 63 units;
- a country other than the United States carries the state "Ot" and no state name, whatever the
  script says of them; the province is always empty;
- the expiry is "%02d/%s" of the month and the year's four digits;
- start month and year are 0 without a start date, the year otherwise modulo 100;
- the issue number counts for types 8 and 9 only, the bank fields for type 12 only;
- a text longer than its field is cut to the field less its terminator.

Usage: storecheckout.py JOB, each line of JOB "OUTPUT_PATH JSON": writes each record to its path.
"""
import json
import struct
import sys

RECORD_BYTES = 1824
LINES = 100
# (offset, units) of the texts.
TEXTS = {
    'code': (808, 6), 'name': (832, 64), 'street': (960, 64), 'city': (1088, 28), 'stateCode': (1144, 3),
    'stateName': (1150, 28), 'country': (1206, 3), 'province': (1212, 28), 'number': (1268, 64),
    'postal': (1396, 12), 'expiry': (1420, 64), 'bank1': (1548, 64), 'bank2': (1676, 64), 'bank3': (1804, 10),
}
# Offsets of the numbers.
LINE_COUNT, CODES, COUNTS, CARD_TYPE, ISSUE, START_MONTH, START_YEAR = 0, 4, 404, 804, 820, 824, 828
BANK = 12
WITH_ISSUE = (8, 9)


def put_text(record, field, text):
    offset, units = TEXTS[field]
    data = text.encode('utf-16-le')[:2 * (units - 1)]
    record[offset:offset + len(data)] = data
    record[offset + len(data):offset + 2 * units] = bytes(2 * units - len(data))


def put_u32(record, offset, value):
    record[offset:offset + 4] = struct.pack('<I', value & 0xFFFFFFFF)


def record(form):
    out = bytearray(RECORD_BYTES)
    lines = form.get('lines', [])[:LINES]
    put_u32(out, LINE_COUNT, len(lines))
    for i, (code, count) in enumerate(lines):
        put_u32(out, CODES + 4 * i, code)
        put_u32(out, COUNTS + 4 * i, count)

    card_type = form['type']
    put_u32(out, CARD_TYPE, card_type)
    put_text(out, 'code', form.get('code', ''))
    put_text(out, 'name', form.get('name', ''))
    put_text(out, 'number', form.get('number', ''))
    expiry = form.get('expiry')
    put_text(out, 'expiry', '%02d/%d' % (expiry[0], expiry[1]) if expiry else '')
    if card_type in WITH_ISSUE and form.get('issue') is not None:
        put_u32(out, ISSUE, int(form['issue']))
    start = form.get('start')
    if start:
        put_u32(out, START_MONTH, start[0])
        put_u32(out, START_YEAR, start[1] % 100)
    if card_type == BANK and form.get('bank'):
        for field, text in zip(('bank1', 'bank2', 'bank3'), form['bank']):
            put_text(out, field, text)

    line2 = form.get('line2', '')
    put_text(out, 'street', form.get('line1', '') + ('\n' + line2 if line2 else ''))
    put_text(out, 'city', form.get('city', ''))
    country = form.get('country', '')
    put_text(out, 'country', country)
    us = country == 'US'
    put_text(out, 'stateCode', form.get('state', '') if us else 'Ot')
    put_text(out, 'stateName', form.get('stateName', '') if us and form.get('state') == 'Ot' else '')
    put_text(out, 'province', '')
    put_text(out, 'postal', form.get('postal', ''))
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write('usage: storecheckout.py JOB\n')
        return 2
    with open(argv[1], encoding='utf-8') as job:
        for line in job:
            if not line.strip():
                continue
            path, _, text = line.rstrip('\n').partition(' ')
            with open(path, 'wb') as f:
                f.write(record(json.loads(text)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
