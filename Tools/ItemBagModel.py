#!/usr/bin/python3
"""An independent model of the item client's inventories, bags and equipment sets: what each
server message does to them and the UI messages it posts, in order. It writes random sequences
of valid messages with the UI stream and the final state that the client must reproduce.

  ItemBagModel.py OUT [--seed N] [--runs R] [--steps S]

Each run in OUT: "run" line, then per message "> ID field..." followed by its "< UI word..."
lines, then "= query args... answer" lines, then "end".
"""
import argparse
import random
import sys

UI_BAG_CHANGED, UI_BAG_UPDATE, UI_SLOTS_SWAPPED, UI_BAG_DETACHED = 0x100000e1, 0x100000e2, 0x100000e3, 0x100000e4
UI_BAG_SIZE, UI_EQUIP_SET, UI_SET_ITEMS, UI_GOLD, UI_GOLD_STORAGE = 0x100000e5, 0x100000e7, 0x100000e9, 0x100000ea, 0x100000eb
UI_ADDED, UI_EQUIP_SHOW, UI_SET_SLOT, UI_SLOT_CLEARED, UI_UNEQUIPPED = 0x100000ec, 0x100000ed, 0x100000ee, 0x100000ef, 0x100000f0
UI_ICON_CHANGED, UI_NAME_CHANGED = 0x100000f7, 0x10000104

BASIC, EQUIP, AUX, STORAGE, EXTRA = 1, 2, 3, 4, 5
NO_SLOT = 21
# Equip slot by item type, for the types the runs use (9: none).
EQUIP_SLOT = {0: 2, 2: 0, 3: 9, 6: 0, 12: 1, 17: 9, 24: 1}
HIDES_OFFHAND = 0x200000
MASK32 = 0xffffffff


class Item:
    def __init__(self, iid, typ, flags):
        self.id, self.type, self.flags = iid, typ, flags
        self.inv_flag = False
        self.container = None  # Bag
        self.slot = 0
        self.bag = None  # the Bag this item is
        self.sets = 0


class Bag:
    def __init__(self, typ, slot, bag_id, count):
        self.type, self.slot, self.bag_id = typ, slot, bag_id
        self.item = None
        self.items = [None] * count
        self.inv = None

    def count(self):
        return sum(1 for i in self.items if i)


class Inv:
    def __init__(self, iid, not_player):
        self.id, self.not_player = iid, not_player
        self.bags = [None] * 21
        self.equip = None
        self.carried = None
        self.pages = 0
        self.sets = [[None, None] for _ in range(4)]
        self.cur = 0
        self.gold = self.storage = 0


class Model:
    def __init__(self):
        self.items, self.bags, self.invs, self.player = {}, [], {}, None
        self.ui = []
        self.free_order = []  # freed bag-table entries, the latest last

    def post(self, *words):
        self.ui.append(list(words))

    # -- lookups
    def bag_by_id(self, bag_id):
        for b in self.bags:
            if b is not None and b.bag_id == bag_id:
                return b
        return None

    @staticmethod
    def in_slot(item):
        b = item.container
        return b is not None and item.inv_flag and item.slot < len(b.items) and b.items[item.slot] is item

    # -- the visibility rule and the hands
    def visible(self, inv, item, eslot):
        if not item.inv_flag:
            return 0
        if eslot == 0:
            return 0 if inv.carried else 1
        if eslot == 1:
            if inv.carried:
                return 0
            main = inv.equip.items[0] if inv.equip and inv.equip.items else None
            return 0 if main and main.flags & HIDES_OFFHAND else 1
        return 1

    def repost(self, inv, eslot):
        e = inv.equip
        if e and eslot < len(e.items) and e.items[eslot]:
            it = e.items[eslot]
            self.post(UI_EQUIP_SHOW, inv.id, it.id, eslot, self.visible(inv, it, eslot))
        if eslot == 0 and inv.carried and inv.carried.type == 6:
            self.post(UI_EQUIP_SHOW, inv.id, inv.carried.id, 0, 1)

    # -- sets
    def rewrite(self, inv, s, main, off):
        if inv.not_player:
            return
        for pos, new in enumerate((main, off)):
            old = inv.sets[s][pos]
            if new is old:
                continue
            if old:
                old.sets &= ~(1 << s)
                self.post(UI_SET_SLOT, inv.id, old.id, old.sets)
            if new:
                new.sets |= 1 << s
                self.post(UI_SET_SLOT, inv.id, new.id, new.sets)
            inv.sets[s][pos] = new
        self.post(UI_SET_ITEMS, inv.id, s)

    def refresh_active(self, inv, equip):
        if inv.not_player or len(equip.items) < 2:
            return
        self.rewrite(inv, inv.cur, equip.items[0], equip.items[1])

    def leave_sets(self, inv, item):
        if inv.not_player:
            return
        pos = EQUIP_SLOT.get(item.type, 9)
        if pos > 1:
            return
        for s in range(4):
            if item.sets & (1 << s):
                keep = inv.sets[s][1 - pos]
                self.rewrite(inv, s, None if pos == 0 else keep, keep if pos == 0 else None)

    # -- slots
    def drop_stale(self, item):
        b = item.container
        if b is None or item.inv_flag:
            return
        if item.slot < len(b.items) and b.items[item.slot] is item:
            b.items[item.slot] = None
        item.container, item.slot = None, 0

    def put(self, inv, item, bag, slot):
        self.drop_stale(item)
        bag.items[slot] = item
        item.inv_flag, item.container, item.slot = True, bag, slot
        if bag.type == EQUIP:
            self.post(UI_EQUIP_SHOW, inv.id, item.id, slot, self.visible(inv, item, slot))
            if slot <= 1:
                self.repost(inv, 1 - slot)
        elif bag.type in (BASIC, AUX, STORAGE, EXTRA):
            self.post(UI_ADDED, inv.id, item.id, bag.slot, slot)
        if bag.type == EQUIP and slot <= 1:
            self.refresh_active(inv, bag)

    def take(self, inv, item):
        bag, slot = item.container, item.slot
        bag.items[slot] = None
        item.inv_flag, item.container, item.slot = False, None, 0
        if bag.type == EQUIP:
            self.post(UI_UNEQUIPPED, inv.id, item.id, slot)
            if slot <= 1:
                self.repost(inv, 1 - slot)
        if 1 <= bag.type <= 5:
            self.post(UI_SLOT_CLEARED, inv.id, item.id, bag.slot, slot)
        if bag.type == EQUIP and slot <= 1:
            self.refresh_active(inv, bag)

    # -- bags
    def attached(self, b):
        inv = b.inv
        if inv is None:
            return False
        if b.type == EQUIP:
            return inv.equip is b
        return b.slot < 21 and inv.bags[b.slot] is b

    def release_bag_item(self, b):
        it = b.item
        if it is not None and it.bag is b:
            it.bag = None
            if it.container is None:
                it.inv_flag = False
        b.item = None

    def announce_detached(self, inv, b):
        for i, it in enumerate(b.items):
            if it:
                self.post(UI_SLOT_CLEARED, inv.id, it.id, b.slot, i)
        self.post(UI_BAG_DETACHED, inv.id, b.slot)

    def detach(self, inv, b):
        self.release_bag_item(b)
        for it in b.items:
            if it:
                it.inv_flag = False
                self.leave_sets(inv, it)
        if b.type == EQUIP:
            inv.equip = None
        else:
            inv.bags[b.slot] = None
        if b.type == STORAGE:
            inv.pages -= 1
        if b.type == BASIC:
            self.announce_detached(inv, b)
        b.inv = None

    def free_bag(self, b):
        for i, it in enumerate(b.items):
            if it:
                it.inv_flag, it.container, it.slot = False, None, 0
                b.items[i] = None
        if b.item is not None and b.item.bag is b:
            b.item.bag = None
        self.bags[self.bags.index(b)] = None

    # -- message handlers; each returns False when the message is refused
    def m_inventory(self, iid, not_player):
        if iid in self.invs:
            return False
        inv = Inv(iid, not_player)
        self.invs[iid] = inv
        if not not_player:
            self.player = inv
        return True

    def m_remove_inventory(self, iid):
        inv = self.invs.get(iid)
        if inv is None:
            return False
        if self.player is inv:
            self.player = None
        for s, b in enumerate(inv.bags):
            if b:
                self.release_bag_item(b)
                for it in b.items:
                    if it:
                        it.sets = 0
                inv.bags[s] = None
                idx = self.bags.index(b)
                self.free_bag(b)
                self.free_order.append(idx)
        if inv.equip:
            inv.equip.inv = None
        del self.invs[iid]
        return True

    def m_general(self, iid, typ, flags, replace):
        if replace and iid in self.items:
            self.unlink(self.items[iid])
            del self.items[iid]
        it = self.items.get(iid)
        existed = it is not None
        if it is None:
            it = self.items[iid] = Item(iid, typ, flags)
        it.type, it.flags = typ, flags
        if not it.inv_flag:
            self.drop_stale(it)
            it.sets = 0
        if existed:
            self.post(UI_NAME_CHANGED, iid)
        return True

    def unlink(self, it):
        if self.in_slot(it) and it.container.inv is not None:
            inv = it.container.inv
            self.take(inv, it)
            self.leave_sets(inv, it)
        if it.bag is not None:
            self.release_bag_item(it.bag)
        it.inv_flag = False
        self.drop_stale(it)
        for inv in self.invs.values():
            if inv.carried is it:
                inv.carried = None
            for pair in inv.sets:
                for p in (0, 1):
                    if pair[p] is it:
                        pair[p] = None

    def m_free(self, iid):
        it = self.items.get(iid)
        if it is None:
            return False
        self.unlink(it)
        del self.items[iid]
        self.post(UI_ICON_CHANGED, iid)
        return True

    def m_bag(self, inv_id, typ, slot_arg, bag_id, count, item_id):
        inv = self.invs.get(inv_id)
        if inv is None:
            return False
        slot = {BASIC: slot_arg, STORAGE: slot_arg, AUX: 6, EXTRA: 5}.get(typ, NO_SLOT)
        old = self.bag_by_id(bag_id)
        if typ == EQUIP and inv.equip and inv.equip is not old:
            return False
        if typ != EQUIP and slot < 21 and inv.bags[slot] and inv.bags[slot] is not old:
            return False
        if old:
            if self.attached(old):
                self.detach(old.inv, old)
            self.release_bag_item(old)
            idx = self.bags.index(old)
            self.free_bag(old)
            self.free_order.append(idx)
        b = Bag(typ, slot, bag_id, count)
        if self.free_order:
            self.bags[self.free_order.pop()] = b
        else:
            self.bags.append(b)
        it = self.items.get(item_id)
        if it:
            if it.bag is not None:
                self.release_bag_item(it.bag)
            b.item, it.bag, it.inv_flag = it, b, True
        if typ == EQUIP:
            inv.equip = b
        elif slot < 21:
            inv.bags[slot] = b
            if typ == STORAGE:
                inv.pages += 1
        else:
            return True
        b.inv = inv
        if typ == BASIC:
            self.post(UI_BAG_CHANGED, inv.id, slot, b.item.id if b.item else 0)
        return True

    def m_use_as_basic(self, inv_id, bag_slot, bag_id, count, item_id):
        inv, it = self.invs.get(inv_id), self.items.get(item_id)
        if inv is None or it is None or bag_slot > 4:
            return False
        old = self.bag_by_id(bag_id)
        if inv.bags[bag_slot] and inv.bags[bag_slot] is not old:
            return False
        if self.in_slot(it):
            self.take(inv, it)
        self.leave_sets(inv, it)
        return self.m_bag(inv_id, BASIC, bag_slot, bag_id, count, item_id)

    def m_put_back(self, inv_id, item_id, target_id, slot):
        inv, it = self.invs.get(inv_id), self.items.get(item_id)
        if inv is None or it is None:
            return False
        b = it.bag
        if b is None or b.type != BASIC or b.slot > 4 or b.inv is not inv or inv.bags[b.slot] is not b:
            return False
        t = self.bag_by_id(target_id)
        if t is None or t is b or slot >= len(t.items) or t.items[slot] is not None:
            return False
        inv.bags[b.slot] = None
        for x in b.items:
            if x:
                x.inv_flag = False
                self.leave_sets(inv, x)
        self.announce_detached(inv, b)
        b.inv, b.item, it.bag = None, None, None
        it.inv_flag = False
        self.drop_stale(it)
        self.put(inv, it, t, slot)
        return True

    def m_remove_bag(self, inv_id, bag_id):
        inv, b = self.invs.get(inv_id), self.bag_by_id(bag_id)
        if inv is None or b is None or b.inv is not inv or not self.attached(b):
            return False
        self.detach(inv, b)
        return True

    def m_compact(self, inv_id, bag_id):
        inv, b = self.invs.get(inv_id), self.bag_by_id(bag_id)
        if inv is None or b is None:
            return False
        kept = [x for x in b.items if x]
        b.items = kept + [None] * (len(b.items) - len(kept))
        for i, x in enumerate(kept):
            x.slot = i
        if b.type == BASIC:
            self.post(UI_BAG_UPDATE, inv.id, b.slot)
        return True

    def m_resize(self, inv_id, bag_id, count):
        inv, b = self.invs.get(inv_id), self.bag_by_id(bag_id)
        if inv is None or b is None:
            return False
        for s in range(count, len(b.items)):
            x = b.items[s]
            if x and self.in_slot(x):
                self.take(inv, x)
            elif x:
                self.drop_stale(x)
        b.items = (b.items + [None] * count)[:count]
        self.post(UI_BAG_SIZE, inv.id, b.slot, count)
        return True

    def m_put(self, inv_id, item_id, bag_id, slot):
        inv, it, b = self.invs.get(inv_id), self.items.get(item_id), self.bag_by_id(bag_id)
        if inv is None or it is None or self.in_slot(it) or it.bag is not None:
            return False
        if b is None or slot >= len(b.items) or b.items[slot] is not None:
            return False
        self.put(inv, it, b, slot)
        return True

    def m_move(self, inv_id, item_id, bag_id, slot):
        inv, it, b = self.invs.get(inv_id), self.items.get(item_id), self.bag_by_id(bag_id)
        if inv is None or it is None or it.bag is not None or b is None or slot >= len(b.items):
            return False
        here = self.in_slot(it)
        if b.items[slot] is not None and not (here and b.items[slot] is it):
            return False
        if here:
            self.take(inv, it)
        self.put(inv, it, b, slot)
        if b.type == STORAGE:
            self.leave_sets(inv, it)
        return True

    def m_exchange(self, inv_id, a, c):
        inv, i1, i2 = self.invs.get(inv_id), self.items.get(a), self.items.get(c)
        if inv is None or i1 is None or i2 is None or i1 is i2 or not self.in_slot(i1) or not self.in_slot(i2):
            return False
        b1, s1, b2, s2 = i1.container, i1.slot, i2.container, i2.slot
        if b1.type == STORAGE:
            self.leave_sets(inv, i2)
        if b2.type == STORAGE:
            self.leave_sets(inv, i1)
        self.take(inv, i1)
        self.take(inv, i2)
        self.put(inv, i1, b2, s2)
        self.put(inv, i2, b1, s1)
        return True

    def m_swap(self, inv_id, s1, s2):
        inv = self.invs.get(inv_id)
        if inv is None or s1 > 4 or s2 > 4:
            return False
        if s1 == s2:
            return True
        inv.bags[s1], inv.bags[s2] = inv.bags[s2], inv.bags[s1]
        for s in (s1, s2):
            if inv.bags[s]:
                inv.bags[s].slot = s
        self.post(UI_SLOTS_SWAPPED, inv.id, s1, s2)
        return True

    def m_take_out(self, inv_id, item_id):
        it = self.items.get(item_id)
        if it is None:
            return True
        inv = self.invs.get(inv_id)
        if inv is None or not self.in_slot(it):
            return False
        self.take(inv, it)
        self.leave_sets(inv, it)
        return True

    def m_carried(self, inv_id, item_id):
        inv = self.invs.get(inv_id)
        if inv is None:
            return False
        inv.carried = self.items.get(item_id)
        self.repost(inv, 0)
        self.repost(inv, 1)
        return True

    def m_gold(self, inv_id, change, storage):
        inv = self.invs.get(inv_id)
        if inv is None:
            return False
        if storage:
            inv.storage = (inv.storage + change) & MASK32
            self.post(UI_GOLD_STORAGE, inv.id, inv.storage)
        else:
            inv.gold = (inv.gold + change) & MASK32
            self.post(UI_GOLD, inv.id, inv.gold)
        return True

    def m_weapons(self, inv_id, s, main, off):
        inv = self.invs.get(inv_id)
        if inv is None or s >= 4:
            return False
        self.rewrite(inv, s, self.items.get(main), self.items.get(off))
        return True

    def m_choose(self, inv_id, s):
        inv = self.invs.get(inv_id)
        if inv is None or s >= 4:
            return False
        if inv.not_player or s == inv.cur:
            return True
        inv.cur = s
        self.post(UI_EQUIP_SET, inv.id, s)
        return True

    # -- the state the client's queries answer
    def snapshot(self, ids, inv_ids):
        out = []
        for iid in ids:
            it = self.items.get(iid)
            owner_bag = (it.container or it.bag) if it else None
            owner = owner_bag.inv.id if owner_bag is not None and owner_bag.inv is not None else 0
            out.append(['item', iid, int(it is not None), it.slot if it else 0, int(bool(it and it.inv_flag)),
                        owner, it.sets if it else 0])
        for s in range(21):
            b = self.player.bags[s] if self.player else None
            out.append(['bag', s, b.bag_id if b else 0, b.count() if b else 0, len(b.items) if b else 0])
        for iid in inv_ids:
            inv = self.invs.get(iid)
            if inv is None:
                out.append(['inv', iid, 0])
                continue
            out.append(['inv', iid, 1, inv.gold, inv.storage, inv.carried.id if inv.carried else 0, inv.cur] +
                       [x.id if x else 0 for pair in inv.sets for x in pair])
        return out


PLAYER, OTHER = 100, 200
ITEM_IDS = list(range(1, 25))
TYPES = [2, 2, 12, 24, 0, 6, 3, 3, 17]


def random_run(rng, steps):
    m = Model()
    lines = []
    next_bag = [10]

    def emit(msg_id, fields, ok):
        if not ok:
            return False
        lines.append('> 0x%x %s' % (msg_id, ' '.join(str(f) for f in fields)))
        for words in m.ui:
            lines.append('< 0x%x %s' % (words[0], ' '.join(str(w) for w in words[1:])))
        m.ui = []
        return True

    def try_msg(msg_id, fields, handler, *args):
        saved = list(m.ui)
        ok = handler(*args)
        if not ok:
            m.ui = saved
            raise AssertionError('refused 0x%x %r' % (msg_id, fields))
        emit(msg_id, fields, True)

    try_msg(0x143, [PLAYER, 0], m.m_inventory, PLAYER, False)
    try_msg(0x143, [OTHER, 1], m.m_inventory, OTHER, True)
    try_msg(0x13e, [PLAYER, EQUIP, 0, 1, 9, 0], m.m_bag, PLAYER, EQUIP, 0, 1, 9, 0)
    try_msg(0x13e, [OTHER, EQUIP, 0, 2, 9, 0], m.m_bag, OTHER, EQUIP, 0, 2, 9, 0)
    try_msg(0x13e, [PLAYER, BASIC, 0, 3, 6, 0], m.m_bag, PLAYER, BASIC, 0, 3, 6, 0)

    def general(iid, replace=False):
        typ = rng.choice(TYPES)
        flags = rng.choice([0, 0, HIDES_OFFHAND])
        fields = [iid, 0x1000 + iid, typ, 0, 0, 0, 0, flags, 10]
        return (0x15e if replace else 0x15d), fields, (m.m_general, iid, typ, flags, replace)

    for iid in ITEM_IDS[:12]:
        msg, fields, call = general(iid)
        try_msg(msg, fields, *call)

    def candidates():
        c = []
        invs = [i for i in (PLAYER, OTHER) if i in m.invs]
        bags = [b for b in m.bags if b is not None]
        loose = [it for it in m.items.values() if not m.in_slot(it) and it.bag is None]
        placed = [it for it in m.items.values() if m.in_slot(it)]
        for inv_id in invs:
            for b in bags:
                if b.inv is not None and b.inv.id != inv_id:
                    continue
                free = [s for s, x in enumerate(b.items) if x is None]
                if free and loose:
                    it = rng.choice(loose)
                    c.append((0x13d, [inv_id, it.id, b.bag_id, rng.choice(free)], m.m_put))
                if free and placed:
                    it = rng.choice(placed)
                    if it.container.inv is not None and it.container.inv.id == inv_id:
                        c.append((0x14a, [inv_id, it.id, b.bag_id, rng.choice(free)], m.m_move))
                c.append((0x142, [inv_id, b.bag_id], m.m_compact))
                c.append((0x148, [inv_id, b.bag_id, rng.randint(1, 10)], m.m_resize))
                if b.inv is not None and b.type != EQUIP:
                    c.append((0x14d, [inv_id, b.bag_id], m.m_remove_bag))
            mine = [it for it in placed if it.container.inv is not None and it.container.inv.id == inv_id]
            if len(mine) >= 2:
                a, d = rng.sample(mine, 2)
                c.append((0x151, [inv_id, a.id, d.id], m.m_exchange))
            if mine:
                c.append((0x14c, [inv_id, rng.choice(mine).id], m.m_take_out))
            c.append((0x14b, [inv_id, rng.randint(0, 4), rng.randint(0, 4)], m.m_swap))
            c.append((0x150, [inv_id, rng.choice([0] + ITEM_IDS)], m.m_carried))
            c.append((0x13f, [inv_id, rng.randint(0, 5000)], lambda i, a: m.m_gold(i, a, False)))
            c.append((0x14e, [inv_id, rng.randint(0, 5000)], lambda i, a: m.m_gold(i, (-a) & MASK32, False)))
            c.append((0x140, [inv_id, rng.randint(0, 5000)], lambda i, a: m.m_gold(i, a, True)))
            c.append((0x14f, [inv_id, rng.randint(0, 5000)], lambda i, a: m.m_gold(i, (-a) & MASK32, True)))
            c.append((0x146, [inv_id, rng.randint(0, 3), rng.choice([0] + ITEM_IDS), rng.choice([0] + ITEM_IDS)],
                      m.m_weapons))
            c.append((0x147, [inv_id, rng.randint(0, 3)], m.m_choose))
            free_basic = [s for s in range(5) if m.invs[inv_id].bags[s] is None]
            bag_items = [it for it in m.items.values() if it.type == 3 and it.bag is None]
            if bag_items and free_basic:
                c.append((0x145, [inv_id, rng.choice(free_basic), next_bag[0], rng.randint(2, 8),
                                  rng.choice(bag_items).id], m.m_use_as_basic))
            in_use = [it for it in m.items.values() if it.bag is not None and m.invs[inv_id].bags[it.bag.slot] is it.bag
                      and it.bag.type == BASIC and it.bag.slot <= 4]
            if in_use:
                it = rng.choice(in_use)
                targets = [(b, s) for b in bags if b is not it.bag for s, x in enumerate(b.items) if x is None]
                if targets:
                    b, s = rng.choice(targets)
                    c.append((0x152, [inv_id, it.id, b.bag_id, s], m.m_put_back))
            typ = rng.choice([BASIC, STORAGE, AUX, EXTRA, 9])
            slot = rng.choice([0, 1, 2, 3, 4, 8, 9])
            if typ != BASIC or slot <= 4:
                target_slot = {BASIC: slot, STORAGE: slot, AUX: 6, EXTRA: 5}.get(typ, NO_SLOT)
                inv = m.invs[inv_id]
                reuse = [b for b in bags if b.type != EQUIP]
                bag_id = rng.choice(reuse).bag_id if reuse and rng.random() < 0.3 else next_bag[0]
                old = m.bag_by_id(bag_id)
                if target_slot >= 21 or inv.bags[target_slot] is None or inv.bags[target_slot] is old:
                    c.append((0x13e, [inv_id, typ, slot, bag_id, rng.randint(1, 8), 0], m.m_bag))
        iid = rng.choice(ITEM_IDS)
        msg, fields, call = general(iid, replace=rng.random() < 0.3)
        c.append((msg, fields, lambda *a, call=call: call[0](*call[1:])))
        if m.items:
            c.append((0x15c, [0, rng.choice(list(m.items))], lambda r, i: m.m_free(i)))
        return c

    for _ in range(steps):
        msg, fields, handler = rng.choice(candidates())
        saved = len(m.ui)
        if handler(*fields):
            if msg == 0x13e and fields[3] == next_bag[0] or msg == 0x145:
                next_bag[0] += 1
            emit(msg, fields, True)
        else:
            del m.ui[saved:]
    for row in m.snapshot(ITEM_IDS, [PLAYER, OTHER]):
        lines.append('= ' + ' '.join(str(x) for x in row))
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--seed', type=int, default=124)
    ap.add_argument('--runs', type=int, default=24)
    ap.add_argument('--steps', type=int, default=120)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    with open(a.out, 'w') as f:
        for _ in range(a.runs):
            f.write('run\n')
            for line in random_run(rng, a.steps):
                f.write(line + '\n')
            f.write('end\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
