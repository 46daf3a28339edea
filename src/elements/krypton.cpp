// krypton profile
