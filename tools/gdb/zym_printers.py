# Pretty-printers for the ZYMTarnelIfc types: the feature list shows its size, capacity,
# storage mode and elements; a smart pointer (any ZYM..._var) shows the object it holds, or
# null. Load with:  source <prefix>/share/ZYMTarnelIfc/gdb/zym_printers.py
import re

import gdb
import gdb.printing

LIST_TYPE = "ZYMListValZYMIMmiMechanicalFeature_var"


def _held_object(pointer):
    """The most-derived object behind an interface pointer, or None when it cannot be read."""
    try:
        dynamic = pointer.dynamic_type
        if dynamic.code == gdb.TYPE_CODE_PTR and dynamic.target().strip_typedefs() != \
                pointer.type.target().strip_typedefs():
            return pointer.cast(dynamic).dereference()
        return pointer.dereference()
    except gdb.error:
        return None


class SmartPointerPrinter:
    """A _var: one interface pointer, null when empty."""

    def __init__(self, value):
        self.value = value
        self.pointer = value["_Ptr"]

    def to_string(self):
        if int(self.pointer) == 0:
            return "null"
        dynamic = self.pointer.dynamic_type
        name = dynamic.target().name if dynamic.code == gdb.TYPE_CODE_PTR else None
        return "0x%x -> %s" % (int(self.pointer), name or "object")

    def children(self):
        if int(self.pointer) == 0:
            return
        held = _held_object(self.pointer)
        if held is not None:
            yield "object", held


class FeatureListPrinter:
    """ZYMListValZYMIMmiMechanicalFeature_var: size, capacity, storage mode and elements."""

    def __init__(self, value):
        self.value = value

    def _mode(self):
        storage = int(self.value["_Storage"])
        small = int(self.value["_SB"].address)
        if int(self.value["_Capacity"]) == 1 and storage == small:
            return "small buffer"
        if int(self.value["_Capacity"]) >= 2 and storage != small:
            return "block"
        return "inconsistent"

    def _valid(self):
        # A list not yet constructed, or overwritten, breaks 0 <= _Size <= _Capacity, 1 <= _Capacity.
        size, capacity = int(self.value["_Size"]), int(self.value["_Capacity"])
        return 0 <= size <= capacity and capacity >= 1 and self._mode() != "inconsistent"

    def to_string(self):
        size, capacity = int(self.value["_Size"]), int(self.value["_Capacity"])
        if not self._valid():
            return "%s (invalid: size %d, capacity %d)" % (LIST_TYPE, size, capacity)
        return "%s of size %d, capacity %d, %s" % (LIST_TYPE, size, capacity, self._mode())

    def children(self):
        if not self._valid():
            return
        storage = self.value["_Storage"]
        for pos in range(int(self.value["_Size"])):
            yield "[%d]" % (pos + 1), (storage + pos).dereference()


def _lookup(value):
    type_ = value.type.strip_typedefs()
    if type_.code == gdb.TYPE_CODE_REF:
        type_ = type_.target().strip_typedefs()
    name = type_.tag or type_.name
    if not name:
        return None
    if name == LIST_TYPE:
        return FeatureListPrinter(value)
    if re.match(r"^ZYM\w*_var$", name):
        return SmartPointerPrinter(value)
    return None


def register(objfile=None):
    """Adds the printers to `objfile`, or to every program when it is None."""
    gdb.printing.register_pretty_printer(objfile, _lookup, replace=True)


register(gdb.current_objfile())
