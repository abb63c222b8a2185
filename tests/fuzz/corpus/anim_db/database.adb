120
IDLE 0 zero 100 stand 105 standOut
MOVEMENT 101 forward // walk
106 forwardOut
ACTION 1 act 8 stopOut 9 stopIn 10 leftSwing
ATTACK 50 stab
BODY 60 kick
HURT 70 hit
BLEND 80 mix
END
