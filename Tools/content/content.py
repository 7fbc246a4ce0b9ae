"""Test content for the file servers, written from docs/PROTOCOL.md: dependency lists, stored
files and ready-made streams with their crc, and the peer's catalog.json. Standard library only.
"""
import json
import os
import struct
import zlib


def file_crc(data, file_id):
    """CRC-32 of the expanded bytes continued over the file id (u32 little-endian)."""
    return zlib.crc32(struct.pack('<I', file_id), zlib.crc32(data))


def dependency_list(records):
    """records: [(fileId, baseId, [dependency base ids])] -> the list file's bytes."""
    words = [0]
    for file_id, base_id, deps in records:
        if not file_id or not base_id or any(d == 0 for d in deps):
            raise ValueError('ids are nonzero')
        words += [file_id, base_id] + list(deps) + [0]
    return struct.pack('<%dI' % len(words), *words)


class Catalog:
    """A content folder for the peer: the streams as files and catalog.json beside them."""

    def __init__(self, folder, depend_list=0, program=0, alt_program=0):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.info = {'dependList': depend_list, 'program': program, 'altProgram': alt_program}
        self.files = {}

    def _write(self, name, data):
        with open(os.path.join(self.folder, name), 'wb') as f:
            f.write(data)
        return name

    def add_stored(self, file_id, base_id, data):
        """A file sent as it is (compressed size = output size)."""
        name = self._write('%08x.stored' % file_id, data)
        self.files[file_id] = {'base': base_id, 'data': name, 'outputBytes': len(data),
                               'crc': file_crc(data, file_id), 'deltas': {}}

    def add_stream(self, file_id, base_id, stream, output_bytes, crc):
        """A ready-made compressed stream with the size and crc of what it expands to."""
        name = self._write('%08x.stream' % file_id, stream)
        self.files[file_id] = {'base': base_id, 'data': name, 'outputBytes': output_bytes,
                               'crc': crc, 'deltas': {}}

    def add_delta(self, file_id, old_file_id, stream):
        name = self._write('%08x-%08x.delta' % (file_id, old_file_id), stream)
        self.files[file_id]['deltas'][str(old_file_id)] = name

    def save(self):
        catalog = {'info': self.info,
                   'files': {str(k): v for k, v in sorted(self.files.items())}}
        with open(os.path.join(self.folder, 'catalog.json'), 'w') as f:
            json.dump(catalog, f, indent=1)
