// argon profile
