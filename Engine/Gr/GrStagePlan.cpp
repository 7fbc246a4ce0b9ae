/*
 * Plans one pass of a texture-layer stack by replaying the stack from its first layer and writing
 * records only once the asked pass is reached. ScanGroup cuts the next run of layers that can be
 * combined and notes their pending work in bit sets. Three stage steps then take work out of those
 * sets in a fixed order, each adding at most one stage, until PassEnds closes the pass and EndPass
 * adds its terminator. Earlier passes are replayed against the counts in stageCount, so passes
 * must be asked for in order with those counts left as answered.
 */
#include "Engine/Gr/GrStagePlan.h"

#include <bit>

namespace {

// Indexed by operation. 9 and 10 name each other, as do 11 and 12, while 3, 6, 13 and 14 map to
// themselves. 1, 2, 4, 5, 7 and 8 lead to operations from 16 up, which arise only here because
// GrStagePlan rejects them as input. 15 has no reversed form.
constexpr u32 REVERSED[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, GR_TEXOPS};
// Once a layer with one of these flags is placed, Emit adds the flag to that record and to all
// later records of the pass.
constexpr u32 CARRIED_BITS = GR_TEXFLAG_CARRIED | GR_TEXFLAG_NEW_PASS;
constexpr u32 NONE = GR_TEXOPS;

// Operations that several layers of one group may share, provided the group begins with a load.
bool RepeatableInGroup(u32 op) {
    return op == 3 || op == 4 || op == 6 || op == 13;
}
// The narrower set for a group that begins without a load, whose layers are combined first and
// then blended onto the frame.
bool RepeatableOntoFrame(u32 op) {
    return op == 3 || op == 13;
}
bool IsLoadOp(u32 op) {
    return op <= 2;
}
u32 LowBit(u32 set) {
    return set & (0u - set);
}
// The set must not be empty, as 0 would give position 32. For 12 the result is 2, and LowBit gives
// 4.
unsigned LowPos(u32 set) {
    return (unsigned)std::countr_zero(set);
}

// GrStagePlan fills the first seven members by position, so their order must match its
// initializer. The others hold the replay state and start at zero.
struct Planner {
    unsigned layerCount;
    const u32 *op;
    const u32 *flags;
    unsigned pass;  // the asked pass
    unsigned *stageCount;
    GrStageDef *records;
    const char **fault;

    unsigned currentPass = 0;
    unsigned currentStage = 0;
    unsigned groupStart = 0;
    unsigned groupLen = 0;
    u32 loadOp = 0;
    u32 loadReversedOp = 0;
    u32 carried = 0;
    bool passBreak = false;
    // Work still to be placed, with bit i standing for layer groupStart + i. A textured layer sits
    // in texture until its texture is placed and in opArg until its extra operation is.
    // nonCommutativeColor has at most one bit, because ScanGroup ends the group at a second such
    // layer.
    u32 texture = 0, identity = 0, opArg = 0, nonCommutativeColor = 0;

    // A broken rule: fatal for the engine's own stacks, an answer for outside data.
    bool Check(bool ok, const char *text) {
        if (ok)
            return true;
        if (!fault)
            FATAL(text);
        // Only the first broken rule is kept.
        if (!*fault)
            *fault = text;
        return false;
    }

    u32 Op(unsigned pos) const { return op[groupStart + pos]; }
    u32 Flags(unsigned pos) const { return flags[groupStart + pos]; }

    // Takes the longest run of layers from groupStart that can share one operation. None of the
    // tests can stop at layer 0, so a group has at least one layer and Run moves forward.
    bool ScanGroup() {
        unsigned n = layerCount - groupStart;
        bool loadable = IsLoadOp(Op(0));
        // After a loading first layer the second layer sets the group's operation; otherwise the
        // first layer does.
        u32 groupOp = loadable ? (n > 1 ? Op(1) : NONE) : Op(0);
        bool haveNonCommuting = false;
        texture = identity = opArg = nonCommutativeColor = 0;
        unsigned i = 0;
        for (; i < n; ++i) {
            u32 layerFlags = Flags(i);
            if (i > 0 && (layerFlags & GR_TEXFLAG_NEW_PASS)) {
                passBreak = true;
                break;
            }
            u32 extra = GrTexFlagsExtraOp(layerFlags);
            bool nonCommuting = false;
            if (extra != NONE) {
                bool commutes = groupOp != NONE && groupOp == extra && RepeatableInGroup(extra);
                if (!commutes) {
                    // A non-commuting extra operation has to be applied while its layer is loaded,
                    // ahead of the rest. Only one layer can be loaded first, and a later layer can
                    // take that place only if its own operation can be reversed.
                    if (haveNonCommuting || (i > 0 && GrTexOpReversed(Op(i)) == NONE))
                        break;
                    nonCommuting = true;
                }
            }
            // Operations 0, 3, 3, 13 give a group of three layers, since 13 differs from 3.
            // Operations 4, 4 give a group of one: 4 may repeat after a load but not straight onto
            // the frame.
            if (i > 0 && (Op(i) != groupOp || !RepeatableInGroup(groupOp) ||
                          (!loadable && !RepeatableOntoFrame(groupOp))))
                break;
            u32 bit = 1u << i;
            haveNonCommuting |= nonCommuting;
            if (layerFlags & GR_TEXFLAG_TEXTURE_IDENTITY) {
                if (!Check(extra != NONE, "colorOp != GR_TEXOPS"))
                    return false;
                identity |= bit;
            } else {
                texture |= bit;
                if (extra != NONE)
                    opArg |= bit;
                if (nonCommuting)
                    nonCommutativeColor |= bit;
            }
        }
        groupLen = i;
        return true;
    }

    bool Writing() const { return currentPass == pass; }
    unsigned Capacity() const { return stageCount[currentPass]; }
    // The next record would be the pass's last place (the terminator's).
    bool AtLastPlace() const { return currentStage + 1 >= Capacity(); }

    bool Emit(u32 colorOp, u32 alphaOp, u32 layerFlags, i32 textureIndex) {
        // Collected for replayed passes too, because PassEnds reads it and must end them at the
        // same place as before.
        carried |= layerFlags & CARRIED_BITS;
        if (!Check(currentStage < Capacity(), "state.currentStage <= stageCount[state.currentPass]"))
            return false;
        if (Writing()) {
            GrStageDef &r = records[currentStage];
            r = {};
            r.colorOp = (i32)colorOp;
            r.alphaOp = (i32)alphaOp;
            r.texFlags = (i32)(layerFlags | carried);
            r.texture = textureIndex;
            r.texArray = textureIndex < 0 ? 0x7FFFFFFF : 0;
            r.texTransform = -1;
            r.pixelProgram = -1;
            r.vertexProgram = -1;
        }
        ++currentStage;
        return true;
    }

    // a. The layer whose extra operation loads the pass, the group's first combined onto it
    // by a reversed operation. Returns false on a broken rule.
    bool LoadedTextureStage() {
        if (currentStage != 0 || !(texture & opArg))
            return true;
        unsigned pos;
        if (nonCommutativeColor) {
            if (!Check(nonCommutativeColor == LowBit(nonCommutativeColor),
                       "bits->nonCommutativeColor == MathLowBitValue(bits->nonCommutativeColor)") ||
                !Check(nonCommutativeColor & texture, "bits->nonCommutativeColor & bits->texture"))
                return false;
            pos = LowPos(nonCommutativeColor);
        } else {
            pos = LowPos(texture & opArg);
        }
        // The chosen layer is loaded ahead of layer 0, so layer 0 must follow with the operation
        // reversed. With operations 0 and 4 and GR_TEXFLAG_DXTL on layer 1, stage 0 loads layer 1
        // with operation 7, and TextureStage then brings on layer 0 with operation 20.
        if (pos != 0 && IsLoadOp(Op(0))) {
            loadReversedOp = GrTexOpReversed(Op(pos));
            if (!Check(loadReversedOp != NONE, "loadReversedOp != GR_TEXOPS"))
                return false;
            // With a single place there is no room for the reversed stage. Nothing is placed, the
            // pass ends with only its terminator, and Run answers FALSE.
            if (loadReversedOp >= GR_TEXOP_FIRST_EFFECT && Capacity() < 2) {
                loadReversedOp = 0;
                return true;
            }
        }
        u32 extra = GrTexFlagsExtraOp(Flags(pos));
        bool alpha = (loadReversedOp && GrTexOpCheckLoad(loadReversedOp)) || GrTexOpCheckLoad(loadOp);
        if (!Emit(extra, alpha ? extra : 16, Flags(pos), (i32)(groupStart + pos)))
            return false;
        u32 bit = 1u << pos;
        // This one stage did both the layer's texture and its extra operation, so the layer leaves
        // all the sets.
        texture &= ~bit;
        opArg &= ~bit;
        nonCommutativeColor &= ~bit;
        return true;
    }

    // b. The next texture (or texture-less identity layer) combined by its own operation.
    bool TextureStage() {
        // The non-commuting layer is left out; only LoadedTextureStage may place its texture, at
        // the start of a pass.
        u32 candidates = (texture | identity) & ~nonCommutativeColor;
        if (AtLastPlace() || !candidates)
            return true;
        unsigned pos = LowPos(candidates);
        u32 bit = 1u << pos;
        bool hasTexture = (texture & bit) != 0;
        i32 index = hasTexture ? (i32)(groupStart + pos) : -1;
        bool ok;
        if (currentStage == 0) {
            ok = Emit(0, GrTexOpCheckLoad(loadOp) ? 0 : 16, Flags(pos), index);
        } else {
            // After a reversed load the earlier layer comes onto the loaded one by the reversed
            // operation, whatever that is: a commuting one (3, 13) gives the same result as the
            // layers in their own order.
            u32 colorOp = Op(pos) == GR_TEXOP_LOAD ? loadReversedOp : Op(pos);
            ok = Emit(colorOp, 16, Flags(pos), index);
        }
        if (hasTexture)
            texture &= ~bit;
        else
            identity &= ~bit;
        return ok;
    }

    // c. A layer's extra operation once the textures of the group are placed.
    bool ExtraStage() {
        // Extra operations wait until the other textures are placed. They also wait right after a
        // reversed load, whose next stage belongs to the earlier layer.
        if (AtLastPlace() || (texture & ~nonCommutativeColor) || !(opArg & ~nonCommutativeColor) ||
            (currentStage == 1 && loadReversedOp))
            return true;
        unsigned pos = LowPos(opArg & ~nonCommutativeColor);
        u32 layerFlags = Flags(pos);
        u32 extra = GrTexFlagsExtraOp(layerFlags);
        bool ok;
        if (currentStage == 0) {
            loadOp = extra;
            // Only commuting extra operations (3 and 13) get here: the stage loads the argument
            // and the pass's blend applies the operation onto the frame buffer.
            ok = Emit(0, GrTexOpCheckLoad(extra) ? 0 : 16, layerFlags, -1);
        } else {
            ok = Emit(extra, 16, layerFlags, -1);
        }
        u32 bit = 1u << pos;
        identity &= ~bit;
        opArg &= ~bit;
        nonCommutativeColor &= ~bit;
        return ok;
    }

    bool Remaining() const { return (texture | opArg | identity) != 0; }
    bool LastGroup() const { return groupStart + groupLen >= layerCount; }

    bool PassEnds() const {
        bool remaining = Remaining();
        // Beyond running out of places, a pass ends when only the non-commuting layer is left,
        // since that needs a fresh first stage. It ends after one stage when loadOp is neither a
        // load nor 3 or 13, and after any layer flagged for a new pass. If a loaded pass has room
        // and the group is used up, it stays open for the next group.
        return AtLastPlace() || (nonCommutativeColor && (texture | opArg | identity) == nonCommutativeColor) ||
               !(IsLoadOp(loadOp) || loadOp == 3 || loadOp == 13) ||
               (!IsLoadOp(loadOp) && !remaining) || (LastGroup() && !remaining) ||
               (passBreak && !remaining) || (carried & GR_TEXFLAG_NEW_PASS);
    }

    // Writes the terminator and closes the pass. Returns false on a broken rule.
    bool EndPass(bool *placedNothing) {
        *placedNothing = currentStage == 0;
        // The terminator carries the pass's load operation as its colour operation, and GR_TEXOPS
        // as its alpha operation marks it.
        if (!Emit(loadOp, GR_TEXOPS, 0, -1))
            return false;
        // A replayed pass must use exactly the number of records answered for it earlier;
        // otherwise the later passes would begin at the wrong layer.
        if (!Check(Writing() || currentStage == stageCount[currentPass],
                   "(state.currentPass == state.pass) || "
                   "(state.currentStage == stageCount[state.currentPass])"))
            return false;
        if (Writing())
            stageCount[currentPass] = currentStage;
        // Layer 0 of the group stays in identity when its stage did not fit: clearing it here
        // would lose the layer.
        currentStage = 0;
        carried = 0;
        loadReversedOp = 0;
        passBreak = false;
        // Layers left over from this group go onto the frame by the group's operation. With
        // operations 0, 3, 3 and a capacity of 2, pass 0 holds layer 0 and its terminator, and
        // pass 1 starts with loadOp 3.
        loadOp = Op(groupLen - 1);
        return true;
    }

    BOOL Run(BOOL *lastPass) {
        *lastPass = FALSE;
        for (;;) {
            if (!ScanGroup())
                return FALSE;
            // If the pass is still open from the previous group, it keeps the operation it started
            // with.
            if (currentStage == 0)
                loadOp = Op(0);
            loadReversedOp = 0;
            while (Remaining()) {
                unsigned before = currentStage;
                if (!LoadedTextureStage() || !TextureStage() || !ExtraStage())
                    return FALSE;
                if (!PassEnds()) {
                    // Guards against an endless loop: a round that leaves the pass open must have
                    // placed a stage.
                    if (!Check(currentStage != before, "planner made no progress"))
                        return FALSE;
                    continue;
                }
                bool placedNothing;
                bool finished = !Remaining() && LastGroup();
                bool asked = Writing();
                if (!EndPass(&placedNothing))
                    return FALSE;
                if (placedNothing)
                    return FALSE;  // the capacity holds nothing but the terminator
                // When the stack ends before the asked pass, the answer is FALSE with *lastPass
                // TRUE.
                if (asked || finished) {
                    *lastPass = finished;
                    return asked;
                }
                ++currentPass;
            }
            groupStart += groupLen;
            if (groupStart >= layerCount)
                return FALSE;  // the asked pass lies past the last one
        }
    }
};

}  // namespace

u32 GrTexOpReversed(u32 op) {
    return op < 16 ? REVERSED[op] : GR_TEXOPS;
}

// From the table this is FALSE only for 0, 3, 6, 9, 10, 13 and 14.
BOOL GrTexOpCheckLoad(u32 op) {
    return op >= 16 || GrTexOpReversed(op) >= 16 || op == 11 || op == 12;
}

// The first match wins, so flags 0x3 give 3, and GR_TEXFLAG_DXTL comes before 0x2.
u32 GrTexFlagsExtraOp(u32 texFlags) {
    if (texFlags & 0x1)
        return 3;
    if (texFlags & GR_TEXFLAG_DXTL)
        return 7;
    if (texFlags & 0x2)
        return 13;
    if (texFlags & GR_TEXFLAG_MODULATE_2X_ARG)
        return 14;
    return GR_TEXOPS;
}

BOOL GrStagePlan(unsigned layerCount, const u32 *texOp, const u32 *texFlags, unsigned pass,
                 unsigned stageCount[], GrStageDef *records, BOOL *lastPass, const char **fault) {
    Planner p{layerCount, texOp, texFlags, pass, stageCount, records, fault};
    // Cleared before the first Check, which stores a text only while *fault is null.
    if (fault)
        *fault = nullptr;
    if (!p.Check(layerCount > 0 && layerCount <= GR_PLAN_MAX_LAYERS,
                 "layerCount && layerCount <= GR_PLAN_MAX_LAYERS"))
        return FALSE;
    // Keeps ScanGroup and the stage steps on operations that the reversal table covers.
    for (unsigned layer = 0; layer < layerCount; ++layer)
        if (!p.Check(texOp[layer] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT"))
            return FALSE;
    return p.Run(lastPass);
}
