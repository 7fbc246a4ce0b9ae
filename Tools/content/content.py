"""Test content for the file servers, written from docs/PROTOCOL.md: dependency lists, stored
files, ready-made streams and streams built by vycmp with their crc, the peer's catalog.json,
and the id ledger ids.lock.json. Standard library only (vycmp is our own program).
"""
import hashlib
import json
import os
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The interface's form file, read at interface start: manifest 0 lists it, so the update step
# stores it before the interface starts.
FORM_FILE_ID = 96337
# The composite data file, read at the client's first event, before the interface: manifest 0
# lists it too.
COMPOSITE_DATA_FILE_ID = 13290
# The sound categories and environments, read when the sound engine starts: in manifest 0 as well.
SOUND_CATEGORIES_FILE_ID = 0x2AC57
SOUND_ENVIRONMENTS_FILE_ID = 0x2AC58
# The pre-game scene's ambience, played as the scene opens, and its music: short test recordings,
# listed in manifest 0 too.
PREGAME_SOUNDS = {96693: 'tone22.mp3', 134812: 'mixed44.mp3'}


MUSIC_PLUG_ART = 153578

# What the main road reads from the archive, by need. A group's files are dependencies of the
# manifest-0 record that needs them, so the update step fetches them at start with that record
# (a screen that reads its art straight from the archive never asks the file server for it).
# Generators hook their files into a group in demo_catalog: needs['fonts'].update(fonts.files()).
NEED_ANCHORS = {
    'fonts': FORM_FILE_ID,               # the font ranges of every font the screens use
    'pregame': FORM_FILE_ID,             # login, its dialogs, options, selection, creation, load screen
    'hud': FORM_FILE_ID,                 # the game view and its HUD
    'strings': FORM_FILE_ID,             # the string files of the text languages
    'figures': COMPOSITE_DATA_FILE_ID,   # player figures: skeletons, parts, faces, hair, colour tables
    'monsters': COMPOSITE_DATA_FILE_ID,  # the spawn scenario's monsters' models
    'agent_view': COMPOSITE_DATA_FILE_ID,  # the world's rings, bars, model effects
    'sounds': SOUND_CATEGORIES_FILE_ID,  # sounds the world plays
}
# The languages' names (Content/Strings/LanguageNames.txt) in every text language's string files.
STRINGS_PER_FILE = 1024
TEXT_LANGUAGES = 11


def language_name_files(text_json, extra=None):
    """{file id: string file} holding each language's name in text languages 0 to 10, with the
    strings of extra ({language: {string id: text}}) in the same files; the string files' ids are
    read from the constant tables' Text.json."""
    sys.path.insert(0, os.path.join(ROOT, 'Tools'))
    import MakeStringFile
    with open(text_json) as f:
        file_ids = json.load(f)['fileIds']
    names = {}
    with open(os.path.join(ROOT, 'Content', 'Strings', 'LanguageNames.txt'), encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if line and not line.startswith('#'):
                fields = line.split('\t')
                names[int(fields[0])] = fields[1:1 + TEXT_LANGUAGES]
    empty = struct.pack('<HHBB', 6, 0, 16, 0)
    files = {}
    for language in range(TEXT_LANGUAGES):
        strings = dict((extra or {}).get(language, {}))
        strings.update({sid: row[language] for sid, row in names.items()})
        for index in sorted({sid // STRINGS_PER_FILE for sid in strings}):
            first = index * STRINGS_PER_FILE
            files[file_ids[language][index]] = b''.join(
                MakeStringFile.record('utf16', strings[sid]) if sid in strings else empty
                for sid in range(first, first + STRINGS_PER_FILE))
    return files


def key_name_strings(misc_json):
    """English placeholder names of the keys and of the key map's actions (short and long), by
    the text ids of the constant tables' Misc.json."""
    with open(misc_json) as f:
        misc = json.load(f)
    names = {}
    for key, sid in enumerate(misc['texts']['s_keyLowText']):
        names.setdefault(sid, 'Key %d' % key)
    for index, (short, long) in enumerate(misc['keyInfo']):
        names.setdefault(short, 'Action %d' % (index + 1))
        names.setdefault(long, 'Action %d of the key map' % (index + 1))
    return names


def file_crc(data, file_id):
    """CRC-32 of the expanded bytes continued over the file id (u32 little-endian)."""
    return zlib.crc32(struct.pack('<I', file_id), zlib.crc32(data))


def need_records(ledger, served, needs):
    """The dependency list's records of served ({base id: data}) with each need group's base ids
    as dependencies of the group's anchor; every group file joins served. -> [(fileId, baseId,
    [dependency base ids])]."""
    deps, grouped = {}, {}
    for name, group in needs.items():
        anchor = NEED_ANCHORS[name]
        if anchor not in served:
            raise ValueError('group %s: anchor %d is not served' % (name, anchor))
        for base in group:
            if base in NEED_ANCHORS.values():
                raise ValueError('group %s: %d is an anchor' % (name, base))
            if grouped.setdefault(base, name) != name:
                raise ValueError('group %s: %d is in group %s too' % (name, base, grouped[base]))
            if base in served and served[base] != group[base]:
                raise ValueError('group %s: %d is served with other data' % (name, base))
        served.update(group)
        deps.setdefault(anchor, set()).update(group)
    taken = frozenset(served) | {0x1001}
    return [(ledger.assign(base, data, taken)[0], base, sorted(deps.get(base, ())))
            for base, data in served.items()]


def reachable(records, roots):
    """The base ids that a request of roots fetches: the roots the records know, with everything
    they need."""
    needs = {base: deps for _, base, deps in records}
    seen, todo = set(), [r for r in roots if r in needs]
    while todo:
        base = todo.pop()
        if base not in seen:
            seen.add(base)
            todo += needs[base]
    return seen


def dependency_list(records):
    """records: [(fileId, baseId, [dependency base ids])] -> the list file's bytes. The client
    refuses a list whole that breaks a rule, so they are checked here: ids nonzero, a base id
    once, every dependency a record, no cycle."""
    words = [0]
    needs = {}
    for file_id, base_id, deps in records:
        if not file_id or not base_id or any(d == 0 for d in deps):
            raise ValueError('ids are nonzero')
        if base_id in needs:
            raise ValueError('base id %d twice' % base_id)
        needs[base_id] = deps
        words += [file_id, base_id] + list(deps) + [0]
    state = {}   # 1 on the current path, 2 done
    for root in needs:
        if state.get(root):
            continue
        stack = [(root, iter(needs[root]))]
        state[root] = 1
        while stack:
            base, it = stack[-1]
            dep = next(it, None)
            if dep is None:
                state[base] = 2
                stack.pop()
            elif dep not in needs:
                raise ValueError('%d needs %d, which has no record' % (base, dep))
            elif state.get(dep) == 1:
                raise ValueError('%d and %d depend on each other' % (base, dep))
            elif not state.get(dep):
                state[dep] = 1
                stack.append((dep, iter(needs[dep])))
    return struct.pack('<%dI' % len(words), *words)


class Catalog:
    """A content folder for the peer: the streams as files and catalog.json beside them."""

    def __init__(self, folder, depend_list=0, program=0, alt_program=0):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.info = {'dependList': depend_list, 'program': program, 'altProgram': alt_program}
        self.files = {}
        self.jobs = []   # (source, stream, old source or None) for vycmp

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

    def save(self, vycmp=None):
        self._compress(vycmp)
        catalog = {'info': self.info,
                   'files': {str(k): v for k, v in sorted(self.files.items())}}
        with open(os.path.join(self.folder, 'catalog.json'), 'w') as f:
            json.dump(catalog, f, indent=1)

    def add_built(self, file_id, base_id, data, old=None):
        """A file as the servers send it, compressed by vycmp when the catalog is saved;
        old = (old file id, old data) adds the delta from that version."""
        self._write('%08x.src' % file_id, data)
        self.files[file_id] = {'base': base_id, 'data': '%08x.stream' % file_id,
                               'outputBytes': len(data), 'crc': file_crc(data, file_id),
                               'deltas': {}}
        self.jobs.append(('%08x.src' % file_id, '%08x.stream' % file_id, None))
        if old:
            old_id, old_data = old
            self._write('%08x.old' % old_id, old_data)
            delta = '%08x-%08x.delta' % (file_id, old_id)
            self.files[file_id]['deltas'][str(old_id)] = delta
            self.jobs.append(('%08x.src' % file_id, delta, '%08x.old' % old_id))

    def _compress(self, vycmp):
        """Runs the queued vycmp jobs in one process, then drops their sources."""
        if not self.jobs:
            return
        if not vycmp:
            raise ValueError('built files need vycmp')
        path = lambda name: os.path.join(self.folder, name)
        lines = ['%s %s%s\n' % (path(src), path(out), ' ' + path(old) if old else '')
                 for src, out, old in self.jobs]
        self._write('jobs.txt', ''.join(lines).encode())
        subprocess.run([vycmp, '--jobs', path('jobs.txt')], check=True, stdout=subprocess.DEVNULL)
        for name in {n for job in self.jobs for n in (job[0], job[2]) if n} | {'jobs.txt'}:
            os.remove(path(name))
        self.jobs = []


class Ledger:
    """ids.lock.json: the file id of every base id's current content. Unchanged content keeps
    its file id; changed content gets a new one, above every id handed out and above its base
    id, and keeps the old one as its delta base."""

    FIRST_FILE_ID = 0x10000

    def __init__(self, path):
        self.path = path
        self.state = {'next': self.FIRST_FILE_ID, 'bases': {}}
        if os.path.exists(path):
            with open(path) as f:
                self.state = json.load(f)

    def assign(self, base_id, data, taken=frozenset()):
        """-> (file id, delta base file id or 0) of data as the content of base_id. taken: the
        catalogue's base ids, which no file id may be (the archive holds both under one id)."""
        if not 0 < base_id < 0x80000000:
            raise ValueError('base ids are positive')
        digest = hashlib.sha256(data).hexdigest()
        entry = self.state['bases'].get(str(base_id))
        if entry and entry['sha256'] == digest and entry['file'] not in taken:
            return entry['file'], entry['deltaBase']
        file_id = max(self.state['next'], base_id + 1)
        while file_id in taken:
            file_id += 1
        if file_id >= 0x80000000:
            raise ValueError('file ids exhausted')
        self.state['next'] = file_id + 1
        self.state['bases'][str(base_id)] = {'file': file_id, 'sha256': digest,
                                             'deltaBase': entry['file'] if entry else 0}
        return file_id, entry['file'] if entry else 0

    def save(self):
        temp = self.path + '.part'
        with open(temp, 'w') as f:
            json.dump(self.state, f, indent=1, sort_keys=True)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, self.path)


def bench_catalog(folder, sizes, seed=1):
    """Stored files of the given sizes under base ids 0x2000 up, their list and catalog: the
    content of the end-to-end fetch benchmark. Files are FIRST_FILE + i, as the ledger starts."""
    list_id = Ledger.FIRST_FILE_ID + len(sizes)
    cat = Catalog(folder, list_id, 0x1006)
    records = []
    for i, size in enumerate(sizes):
        file_id = Ledger.FIRST_FILE_ID + i
        cat.add_stored(file_id, 0x2000 + i, hashlib.shake_256(b'%d:%d' % (seed, i)).digest(size))
        records.append((file_id, 0x2000 + i, []))
    cat.add_stored(list_id, 0x1001, dependency_list(records))
    cat.save()


def demo_catalog(folder, manifests_path, per_manifest=(3, 0), terrain_textures=(), with_spawn_maps=False):
    """The content `make run` serves: the form file built from Content/Forms, the languages' names
    in the string files of text languages 0 to 10, the composite data file and the player figures
    it lists (figures.py), the sound categories and environments, the pre-game's
    ambience and music, the login screen's content (login.py), the character selection's
    (chselect.py), the character cards' art and texts (chcard.py), the character dialogs' (chdialogs.py), the account pages' texts (actpages.py), the account-edit wizard's and re-login's texts (actedit.py), the map labels'
    texts (gmlabel.py), the game view's (gmview.py), the skill bar's (skbar.py), the completion
    display's models and the panel arts (gmcomplete.py), the store's art and product art (store.py,
    fetched when the store asks), and a few files (a
    packed walker, a packed model with interface images, then placeholders) named by ids of the
    client's manifests 1 and 2 (the other manifest ids are unknown to the list), their dependency list and
    the peer's catalog. manifests_path: the constant tables' Missions.json. -> {base id: data} of
    the files the client fetches at start (the manifests' records and the need groups, NEED_ANCHORS).
    Manifest 2 is fetched in the background, which the archive writer stores only in later
    modes, so by default it gets no files. terrain_textures: raw terrain texture files that take
    the places after the two models. with_spawn_maps: also serves the world catalogue's spawn maps."""
    with open(manifests_path) as f:
        manifests = json.load(f)['manifests']
    needs = {name: {} for name in NEED_ANCHORS}
    bases = []
    for m, n in zip((1, 2), per_manifest):
        bases += [b for b in manifests[m] if b >= 0x2000 and b not in bases][:n]
    ledger = Ledger(os.path.join(folder, 'ids.lock.json'))
    files = {b: ('Veyrmont placeholder %#x\n' % b).encode() for b in bases}
    # The first two are packed models, which the client expands on arrival.
    import mdlpack
    for base, data in zip(bases, (mdlpack.walker((0.5, 4.0)), mdlpack.with_images()) + tuple(terrain_textures)):
        files[base] = data
    sys.path.insert(0, os.path.join(ROOT, 'Tools'))
    import FormFiles
    files[FORM_FILE_ID] = FormFiles.build(os.path.join(ROOT, 'Content', 'Forms', 'Forms.txt'))
    # Player figures (figures.py): the composite data file and the skeletons, parts and textures it lists.
    import figures
    figure_files = figures.files(bases[0] if bases else 0)
    files[COMPOSITE_DATA_FILE_ID] = figure_files.pop(COMPOSITE_DATA_FILE_ID)
    needs['figures'].update(figure_files)
    sys.path.insert(0, os.path.join(ROOT, 'Tools', 'sound'))
    import sndini
    files[SOUND_CATEGORIES_FILE_ID] = sndini.categories()
    files[SOUND_ENVIRONMENTS_FILE_ID] = sndini.environments()
    for file_id, name in PREGAME_SOUNDS.items():
        with open(os.path.join(ROOT, 'Tests', 'Data', 'Sound', name), 'rb') as f:
            files[file_id] = f.read()
    # The login screen's agreements, logos, rating art, the string files (the login screen's
    # English texts and the languages' names) and the music plug-in's art: in need groups, so
    # fetched at start.
    import actedit
    import chdialogs
    import chselect
    import gmlabel
    import gmview
    import login
    import options
    text_json = os.path.join(os.path.dirname(manifests_path), 'Text.json')
    served = dict(files)
    needs['pregame'].update(login.files(text_json))
    needs['pregame'].update(chselect.files())
    english = key_name_strings(os.path.join(os.path.dirname(manifests_path), 'Misc.json'))
    english.update(login.STRINGS)
    english.update(options.STRINGS)
    english.update(chselect.STRINGS)
    english.update(chdialogs.STRINGS)
    for sid, text in actedit.STRINGS.items():
        english.setdefault(sid, text)
    # The account pages' texts and the countries' names (where no other text has those ids).
    import actpages
    english.update(actpages.STRINGS)
    for sid, text in actpages.country_strings(os.path.join(os.path.dirname(manifests_path), 'Misc.json')).items():
        english.setdefault(sid, text)
    english.update(gmlabel.STRINGS)
    english.update(gmview.STRINGS)
    import skbar
    english.update(skbar.STRINGS)
    # Monsters of the spawn scenario and their names, the agent view's art and model effects, a few sounds.
    import monsters
    english.update(monsters.STRINGS)
    needs['monsters'].update(monsters.model_files())
    needs['agent_view'].update(monsters.agent_view_files())
    needs['sounds'].update(monsters.sound_files())
    # The character cards' art and the info panel's texts (chapter and profession names where no
    # other text has those ids).
    import chcard
    needs['pregame'].update(chcard.files())
    for sid, text in chcard.strings(os.path.join(os.path.dirname(manifests_path), 'Misc.json')).items():
        english.setdefault(sid, text)
    # A character's name: the client codes every one as string 2729 around the plain name.
    english.setdefault(2729, '%str1%')
    needs['strings'].update(language_name_files(text_json, {0: english}))
    for base in needs['strings']:   # whole string files, the login screen's texts among them
        needs['pregame'].pop(base, None)
    # The sound options page's music plug-in icons: four 64 x 64 images on a 128 x 128 art.
    import ArtGen
    needs['pregame'][MUSIC_PLUG_ART] = ArtGen.icons(128, 128, 64, 64, 4, ['circle', 'ring', 'cross', 'minus'])
    # The name entry's and the paid rename's marks.
    needs['pregame'].update(chdialogs.files())
    # The world catalogue's spawn maps, for runs that enter the game (served, fetched on entry).
    if with_spawn_maps:
        served.update(spawn_maps())
        served.update(spawn_map_textures())
    # The game view's hover cursors and its entry and leave sounds.
    needs['hud'].update(gmview.files())
    # The skill bar's frame arts and key glyphs.
    needs['hud'].update(skbar.files())
    # The completion display's models and the panel arts of it and the match presentation.
    import gmcomplete
    needs['hud'].update(gmcomplete.files())
    # The HUD's and the load screen's placeholder art (bars, trays, slots, icons, cursors).
    import hudart
    needs['hud'].update(hudart.files())
    # The font range files of every font of the font table (fonts.py).
    import fonts
    needs['fonts'].update(fonts.files(text_json))
    # The pre-game screens' control skins, the creation cards' and pages' art (uiart.py, cards.py,
    # appearance.py): what no group holds yet (the HUD shares some skins).
    import appearance, cards, uiart  # noqa: E401
    grouped = set(served).union(*needs.values())
    needs['pregame'].update({k: v for m in (uiart, cards, appearance) for k, v in m.files().items() if k not in grouped})
    # The pre-game scene's models, the default cube map and the world's item, glow and gadget models and its blob, footprint and composite placeholder textures (scene.py).
    import scene
    needs['pregame'].update({k: v for k, v in scene.files().items() if k not in scene.WORLD_FILES})
    needs['agent_view'].update({k: v for k, v in scene.files().items() if k in scene.WORLD_FILES})
    # The store's art, sounds, backdrop models and product art (store.py): served, and fetched
    # only when the store asks for them; files of the same id another group holds stay theirs.
    import store
    grouped = set(served).union(*needs.values())
    served.update({k: v for k, v in store.files().items() if k not in grouped})
    records = need_records(ledger, served, needs)
    for base in reachable(records, manifests[0]):
        files[base] = served[base]
    listing = dependency_list(records)
    list_id = ledger.assign(0x1001, listing, frozenset(served))[0]
    cat = Catalog(folder, list_id, 0x1006)
    for file_id, base, _ in records:
        cat.add_stored(file_id, base, served[base])
    cat.add_stored(list_id, 0x1001, listing)
    cat.save()
    ledger.save()
    return files


# The world catalogue: what a map's manifest names in the world-state tests. Placeholder data.
WORLD_FILES = (0x20001, 0x20002, 0x20003)
WORLD_MAP_BASE = 0x20010
WORLD_MAP_FILE = 0x20011  # the map's data is stored under this id; the base id links to it
WORLD_LIST_FILE = 0x20020


# The spawn maps (the test peer's `spawn` scenario loads them by terrain; its SPAWN_MAPS is the
# same table): the minimal map's parts on the flat2 and hills4 terrain fixtures, with path data.
WORLD_SPAWN_MAPS = {'flat2': 0x20030, 'hills4': 0x20031}


def spawn_maps():
    """{base id: map file} of the spawn maps."""
    import map as mapfile
    import terrain_element
    return {base: mapfile.terrain_map(getattr(terrain_element, name)())
            for name, base in WORLD_SPAWN_MAPS.items()}


def spawn_map_textures():
    """{base id: raw texture} of the spawn maps' tile types (the maps name them by these ids)."""
    import map as mapfile
    import terrain_texture
    return {mapfile.TEXTURE_ID + k: data for k, data in enumerate(terrain_texture.spawn_textures())}


def world_catalog(folder):
    """Three 32-byte files (base ids 0x20001-0x20003, data under 0x20101-0x20103), a 64-byte map
    stand-in whose base id 0x20010 shares the data of file 0x20011, the spawn maps (data under
    their base id + 0x100) and their dependency list. A file id lies above its base id, as the
    list requires. -> {base id: data}."""
    files = {b: hashlib.shake_256(b'world %#x' % b).digest(32) for b in WORLD_FILES}
    files[WORLD_MAP_BASE] = b'Veyrmont placeholder map'.ljust(64, b'.')
    ids = {b: b + 0x100 for b in WORLD_FILES}
    ids[WORLD_MAP_BASE] = WORLD_MAP_FILE
    for base, data in spawn_maps().items():
        files[base] = data
        ids[base] = base + 0x100
    listing = dependency_list([(ids[b], b, []) for b in sorted(files)])
    cat = Catalog(folder, WORLD_LIST_FILE, 0x1006)
    for base, data in sorted(files.items()):
        cat.add_stored(ids[base], base, data)
    cat.add_stored(WORLD_LIST_FILE, 0x1001, listing)
    cat.save()
    return files


if __name__ == '__main__':
    # content.py world OUT_FOLDER: writes the world catalogue (committed in Tests/Data/World).
    if len(sys.argv) != 3 or sys.argv[1] != 'world':
        sys.exit('usage: content.py world OUT_FOLDER')
    world_catalog(sys.argv[2])
