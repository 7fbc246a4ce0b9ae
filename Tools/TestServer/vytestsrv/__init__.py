"""The loopback test peer's protocol pieces, written from docs/PROTOCOL.md."""
