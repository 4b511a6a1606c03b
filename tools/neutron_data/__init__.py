"""Builds the neutron cross-section and neutron-induced photon-production tables from evaluated libraries."""
