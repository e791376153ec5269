/* Gathers the registration table's sub-sections, in name order, into one section placed with
   the relocated read-only data, so that -z relro makes it read-only once loaded. */
SECTIONS
{
  plxom : ALIGN(8)
  {
    KEEP(*(plxom$a))
    KEEP(*(plxom$m))
    KEEP(*(plxom$z))
  }
}
INSERT AFTER .data.rel.ro;
