"""Shared machinery of the vornel data generators.

Every generator turns evaluated data (read from the shared input directory) into compact
tables under data/ that the C++ core embeds at build time, and records what it did in
data/PROVENANCE.md.
"""
