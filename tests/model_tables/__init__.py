"""Control tables of the built models, each written from its device documentation."""
