
// ---------------------------------------------------------------- main wrapper
// The program's entry: positions the effect, calls it once, then lights it and
// limits it to moving areas, each stage only where its define asks for it.
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA
    if( Inertia > 0.0 )
    {
        vec2 Dm;
        if( fxInertiaPre > 0.5 )
        {
            Dm = texture( inertiaField, clamp( uv0, 0.0, 1.0 ) ).rg;
        }
        else
        {
            // Nine taps on a golden-angle spiral, round on screen.
            vec2 sum = vec2( 0.0 );
            float weights = 0.0;
            for( int k = 0; k < 9; k++ )
            {
                float an = 2.39996 * float( k );
                float rr = k == 0 ? 0.0 : 0.04 * sqrt( float( k ) / 8.0 );
                vec2 o = vec2( cos( an ) * rr * resolution.y / resolution.x, sin( an ) * rr );
                float w = k == 0 ? 2.0 : 1.0;
                sum += w * inertiaD( uv0 + o );
                weights += w;
            }
            Dm = sum / weights;
        }
        float dl = length( Dm );
        if( dl > 0.02 ) Dm *= 0.02 / dl;
        // Dead zone: a body at rest must not make the picture jitter.
        Dm *= smoothstep( 0.0015, 0.005, dl );
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainQel();
#if FX_MAKE_3D
    if( Studio_3D > 0.001 )
    {
        // Its saturation boost can push a channel below 0 or above alpha, which
        // a host with a float framebuffer would keep: guard its result again.
        fragColor = safePM( make3DPM( fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7 ) );
    }
#endif
#if FX_MOTION_REVEAL
    if( Motion_Mode > 0.5 && Motion > 0.001 )
    {
        float mv = smoothstep( 0.02, 0.5, texture( revealField, i_uv ).r );
        fragColor = mix( srcPM( uv0 ), fragColor, mix( 1.0, mv, Motion ) );
    }
#endif
#if FX_BRAND
    fragColor = brandScreen( fragColor, uv0 );
#endif
}
