<?xml version="1.0" encoding="UTF-8"?>
<!-- The user messages of the basket pages (MsgToUser: a text key in Name or a
     ready text in Value; Image tells success or problem). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="MsgToUser">
    <p role="status">
      <xsl:attribute name="class">
        <xsl:text>form-message</xsl:text>
        <xsl:if test="@Image = 'problem_symbol' or @Image = 'icon_attention'"> error</xsl:if>
        <xsl:if test="@Image = 'success_mark'"> success</xsl:if>
      </xsl:attribute>
      <xsl:choose>
        <xsl:when test="@Name"><xsl:call-template name="text"><xsl:with-param name="key" select="string(@Name)"/></xsl:call-template></xsl:when>
        <xsl:otherwise><xsl:value-of select="@Value"/></xsl:otherwise>
      </xsl:choose>
    </p>
  </xsl:template>
</xsl:stylesheet>
